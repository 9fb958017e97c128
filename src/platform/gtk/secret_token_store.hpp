#pragma once
#include <gio/gio.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "bridge/memory_token_store.hpp"
#include "bridge/token_store.hpp"
#include "platform/gtk/glib_ptr.hpp"

// libsecret's own type names, declared here so that includers need not include
// libsecret.
using SecretCollection = struct _SecretCollection;  // NOLINT(bugprone-reserved-identifier)
using SecretService = struct _SecretService;        // NOLINT(bugprone-reserved-identifier)

namespace panelora::platform {

// Tokens in the Secret Service (GNOME Keyring, KWallet), through libsecret's
// asynchronous calls so the UI thread never waits on D-Bus. A locked default
// collection is unlocked through the desktop's own prompt first (a locked collection
// answers lookups with nothing rather than an error). When no service can be
// reached, or the collection stays locked, the tokens live in memory for this run
// and one warning is logged.
class SecretTokenStore final : public bridge::TokenStore {
 public:
  SecretTokenStore() = default;
  ~SecretTokenStore() override;

  void load(std::function<void(Result<bridge::TokenMap>)> done) override;
  void set(const std::string& key, const std::string& value,
           std::function<void(Result<void>)> done) override;
  void remove(const std::string& key, std::function<void(Result<void>)> done) override;

  // Starts looking for the Secret Service and its default collection now (and asks
  // for a locked one to be unlocked), rather than when the page first asks: the D-Bus
  // round trips, or the keyring daemon's start on demand, then overlap with the web
  // view's own start. Only the running instance should call it: a second start that
  // hands over must not show an unlock prompt.
  void warm_up();

 private:
  enum class State { kUnknown, kProbing, kSecretService, kMemory };

  void when_ready(std::function<void()> then);
  void probe();
  void unlock(SecretService* service, GObjectPtr<SecretCollection> collection);
  // `problem` says why the Secret Service cannot be used; nullopt when it can.
  void finish_probe(GObjectPtr<SecretCollection> collection, std::optional<std::string> problem);
  std::optional<std::string> collection_problem() const;
  void lookup(const std::string& key, std::function<void(Result<std::optional<std::string>>)> done);

  State state_ = State::kUnknown;
  std::deque<std::function<void()>> waiting_;
  GObjectPtr<SecretCollection> collection_;
  bridge::MemoryTokenStore memory_;
  // Cancelled when the store goes away, so no answer reaches a destroyed store.
  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace panelora::platform
