/*
 * Keeps each token as a generic credential of the current Windows user and answers through the
 * callback. Loading, setting and removing go to the Credential Manager until one of them fails
 * because the logon has no vault. That call is then finished by the memory store, and a flag sends
 * later calls straight there. The same plausibility check guards writing and reading, so a value
 * that was accepted for saving is not dropped on loading.
 */
#include "platform/windows/credential_token_store.hpp"

// <windows.h> first, the others build on its definitions.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include "platform/windows/wide.hpp"
#include "util/log.hpp"

namespace panelora::platform::windows {
namespace {

constexpr std::string_view kLoadFailed = "Failed to read the tokens";
constexpr std::string_view kSaveFailed = "Failed to save the token";
constexpr std::string_view kRemoveFailed = "Failed to remove the token";

std::wstring current_user() {
  wchar_t name[257];
  // In: the buffer's size in characters. Out: the length with the terminating null, hence size - 1
  // below; "ann" comes back as 4.
  DWORD size = sizeof name / sizeof name[0];
  if (!GetUserNameW(name, &size) || size == 0) return L"user";
  return std::wstring(name, size - 1);
}

}  // namespace

bool plausible_token(std::string_view blob) {
  if (blob.empty() || blob.size() > kMaxTokenBytes) return false;
  for (const char c : blob) {
    // Space, control characters and DEL fail. Bytes from 0x80 up fail too, whether char is signed
    // (negative, below 0x21) or unsigned (above 0x7e).
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

CredentialTokenStore::CredentialTokenStore(std::string prefix)
    : prefix_(std::move(prefix)), user_(current_user()) {}

std::wstring CredentialTokenStore::target(const std::string& key) const {
  // With prefix "panelora" and user "ann", key "k" becomes "panelora/ann/k". Reading, writing and
  // deleting all build the name here, so they reach the same credential.
  return to_wide(prefix_) + L"/" + user_ + L"/" + to_wide(key);
}

bool CredentialTokenStore::fall_back(unsigned long code) {
  // Any other failure leaves the store on the Credential Manager, and the caller reports it.
  if (code != ERROR_NO_SUCH_LOGON_SESSION) return false;
  if (!in_memory_) {
    log::warning(
        "the Credential Manager has no vault for this logon; tokens are kept "
        "in memory for this run");
  }
  in_memory_ = true;
  return true;
}

void CredentialTokenStore::load(std::function<void(Result<bridge::TokenMap>)> done) {
  if (in_memory_) return memory_.load(std::move(done));
  bridge::TokenMap tokens;
  for (const std::string_view key : {bridge::kAccessTokenKey, bridge::kRefreshTokenKey}) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target(std::string(key)).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      // Read at once, since a later Windows call may overwrite the code.
      const DWORD code = GetLastError();
      // A token that was never saved is left out of the map, so a first run loads an empty map and
      // not an error.
      if (code == ERROR_NOT_FOUND) continue;
      // Tokens gathered so far are dropped; the answer comes from memory alone.
      if (fall_back(code)) return memory_.load(std::move(done));
      return done(windows_error(kLoadFailed, code));
    }
    // The blob has a length and no terminating null. It is copied because CredFree releases the
    // memory it lies in.
    const std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                           credential->CredentialBlobSize);
    CredFree(credential);
    // Any program of this user can write a credential under our name: what does not
    // look like a token is left out, and the next sign-in writes over it.
    if (plausible_token(blob)) {
      tokens.emplace(key, blob);
    } else {
      log::warning("a stored " + std::string(key) + " is not a token; it is ignored");
    }
  }
  done(std::move(tokens));
}

void CredentialTokenStore::set(const std::string& key, const std::string& value,
                               std::function<void(Result<void>)> done) {
  // Both checks come before the memory branch, so the same keys and values are refused in either
  // mode.
  if (!bridge::is_token_key(key)) return done(Error{std::string(kSaveFailed) + ": unknown key"});
  if (!plausible_token(value)) return done(Error{std::string(kSaveFailed) + ": not a token"});
  if (in_memory_) return memory_.set(key, value, std::move(done));
  // CREDENTIALW takes non-const pointers, so it gets writable copies, which must live until
  // CredWriteW returns.
  std::wstring name = target(key);
  std::wstring user = user_;
  std::string blob = value;
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = name.data();
  credential.UserName = user.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // Overwrites an existing credential of the same target name and type, so a renewed token needs
  // no removal first.
  if (!CredWriteW(&credential, 0)) {
    const DWORD code = GetLastError();
    if (fall_back(code)) return memory_.set(key, value, std::move(done));
    return done(windows_error(kSaveFailed, code));
  }
  done({});
}

void CredentialTokenStore::remove(const std::string& key, std::function<void(Result<void>)> done) {
  if (!bridge::is_token_key(key)) return done(Error{std::string(kRemoveFailed) + ": unknown key"});
  if (in_memory_) return memory_.remove(key, std::move(done));
  if (!CredDeleteW(target(key).c_str(), CRED_TYPE_GENERIC, 0)) {
    const DWORD code = GetLastError();
    // Removing what is not there is what the caller wanted.
    if (code == ERROR_NOT_FOUND) return done({});
    if (fall_back(code)) return memory_.remove(key, std::move(done));
    return done(windows_error(kRemoveFailed, code));
  }
  done({});
}

}  // namespace panelora::platform::windows
