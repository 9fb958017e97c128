#pragma once
// The two tokens in the Windows Credential Manager: one generic credential per key,
// persisted for this user on this machine (CRED_PERSIST_LOCAL_MACHINE, encrypted at
// rest with the user's logon secret by the system). Its calls are local and quick,
// so they answer at once. Where the user has no credential vault (a service
// account, a logon session without a profile), the tokens live in memory for this
// run and one warning is logged, as on Linux without a Secret Service.
#include <string>

#include "bridge/memory_token_store.hpp"
#include "bridge/token_store.hpp"

namespace panelora::platform::windows {

// A stored token is a few dozen characters; the Credential Manager allows 2560 bytes.
// Anything larger, or not printable ASCII, was not written by us and is left out.
inline constexpr std::size_t kMaxTokenBytes = 1024;

class CredentialTokenStore final : public bridge::TokenStore {
 public:
  // Targets are "<prefix>/<Windows user name>/<key>"; tests use a prefix of their own.
  explicit CredentialTokenStore(std::string prefix = "panelora");

  void load(std::function<void(Result<bridge::TokenMap>)> done) override;
  void set(const std::string& key, const std::string& value,
           std::function<void(Result<void>)> done) override;
  void remove(const std::string& key, std::function<void(Result<void>)> done) override;

  // The credential's target name for a key.
  std::wstring target(const std::string& key) const;
  // Whether the store fell back to memory for this run.
  bool in_memory() const { return in_memory_; }

 private:
  // Moves to memory when the failure says there is no vault; true when it did.
  bool fall_back(unsigned long code);

  std::string prefix_;
  std::wstring user_;
  bool in_memory_ = false;
  bridge::MemoryTokenStore memory_;
};

// Whether a blob read back from the store can be one of our tokens.
bool plausible_token(std::string_view blob);

}  // namespace panelora::platform::windows
