/*
 * Keeps the sign-in tokens in the Secret Service's default collection, or in memory when that
 * collection is missing or stays locked. load(), set() and remove() pass through when_ready(),
 * which holds them back until one probe has settled where tokens live. The probe is a chain of
 * asynchronous calls: service, default collection, an unlock if needed, then finish_probe(), which
 * fixes the state and runs the held-back work. From then on each operation tests state_ and goes
 * either to memory_ or to libsecret.
 */
#include "platform/gtk/secret_token_store.hpp"

#include <libsecret/secret.h>

#include "util/log.hpp"

namespace panelora::platform {
namespace {

// Stored items are matched by the schema's name and the "key" attribute, so changing either leaves
// tokens already stored unfound. The attribute name must agree with the "key" passed in the
// lookup, store and clear calls below.
const SecretSchema* token_schema() {
  static const SecretSchema schema = {
      "com.ambertide.panelora.Token",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Carries a C++ callback through a GAsyncReadyCallback's user data.
template <class F>
struct Call {
  // Held as its own type, not as a std::function, so it may own move-only captures.
  F then;
  static void ready(GObject* source, GAsyncResult* result, gpointer data) {
    // Ownership is taken before the call, so the captures live until `then` returns and are freed
    // on every path.
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    call->then(source, result);
  }
};

// The callback and user data to hand an asynchronous call; the one call of
// `ready` deletes `data`.
struct AsyncCallback {
  GAsyncReadyCallback ready;
  gpointer data;
};
template <class F>
AsyncCallback async_callback(F&& then) {
  using Stored = Call<std::decay_t<F>>;
  // Each result allocates one Call, so it belongs to exactly one asynchronous call. That is why
  // callers name the result first and then pass its two fields.
  return {&Stored::ready, new Stored{std::forward<F>(then)}};
}

std::string store_error(const GError* error) { return "Token store failed: " + message_of(error); }

}  // namespace

SecretTokenStore::~SecretTokenStore() {
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
}

// Runs `then` at once when the state is settled, otherwise queues it. With load() and then set()
// called at start, the first queues and starts the probe, the second only queues, and both run in
// that order when the probe ends.
void SecretTokenStore::when_ready(std::function<void()> then) {
  if (state_ == State::kSecretService || state_ == State::kMemory) return then();
  waiting_.push_back(std::move(then));
  if (state_ == State::kUnknown) probe();
}

// Starts the probe early with nothing queued, so a later call waits less or not at all. Does
// nothing once a probe has begun.
void SecretTokenStore::warm_up() {
  if (state_ == State::kUnknown) probe();
}

void SecretTokenStore::probe() {
  // Set before the first asynchronous call, so that requests arriving meanwhile queue up instead
  // of starting a second probe.
  state_ = State::kProbing;
  // Also used by the later lookups, stores and clears, which run after the probe.
  cancellable_.reset(g_cancellable_new());
  auto got_service = [this](GObject*, GAsyncResult* result) {
    GError* raw = nullptr;
    GObjectPtr<SecretService> service(secret_service_get_finish(result, &raw));
    GErrorPtr error(raw);
    if (!service) return finish_probe(nullptr, message_of(error.get()));
    // Taken before the move below empties `service`; the callback then keeps the service alive
    // while the collection is looked up.
    SecretService* service_ptr = service.get();
    auto got_collection = [this, service = std::move(service)](GObject*,
                                                               GAsyncResult* collection_result) {
      GError* raw_collection_error = nullptr;
      GObjectPtr<SecretCollection> collection(
          secret_collection_for_alias_finish(collection_result, &raw_collection_error));
      GErrorPtr collection_error(raw_collection_error);
      // No collection and no error means that nothing is set as the default, hence the separate
      // wording.
      if (!collection) {
        return finish_probe(nullptr, collection_error ? message_of(collection_error.get())
                                                      : "no default collection");
      }
      if (secret_collection_get_locked(collection.get())) {
        return unlock(service.get(), std::move(collection));
      }
      finish_probe(std::move(collection), std::nullopt);
    };
    const auto got_collection_call = async_callback(std::move(got_collection));
    secret_collection_for_alias(service_ptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                cancellable_.get(), got_collection_call.ready,
                                got_collection_call.data);
  };
  const auto got_service_call = async_callback(std::move(got_service));
  secret_service_get(SECRET_SERVICE_NONE, cancellable_.get(), got_service_call.ready,
                     got_service_call.data);
}

// Desktops that sign in by themselves leave the login keyring locked. The Secret
// Service then shows the desktop's own unlock prompt; only when the user dismisses
// it, or no prompt can be shown, do the tokens stay in memory.
void SecretTokenStore::unlock(SecretService* service, GObjectPtr<SecretCollection> collection) {
  log::info("The keyring is locked; asking the Secret Service to unlock it");
  // The callback takes the collection over, so the pointer for the list is taken first.
  SecretCollection* target = collection.get();
  auto unlocked = [this, collection = std::move(collection)](GObject* source,
                                                             GAsyncResult* result) mutable {
    GError* raw = nullptr;
    GList* objects = nullptr;
    secret_service_unlock_finish(SECRET_SERVICE(source), result, &objects, &raw);
    g_list_free_full(objects, g_object_unref);
    GErrorPtr error(raw);
    if (error) {
      return finish_probe(nullptr, "the default collection is locked and could not be unlocked: " +
                                       message_of(error.get()));
    }
    // Dismissing the prompt is not an error: the collection simply stays locked.
    if (secret_collection_get_locked(collection.get())) {
      return finish_probe(nullptr,
                          "the default collection is locked; the unlock prompt was dismissed");
    }
    finish_probe(std::move(collection), std::nullopt);
  };
  GList* objects = g_list_append(nullptr, target);
  const auto unlocked_call = async_callback(std::move(unlocked));
  secret_service_unlock(service, objects, cancellable_.get(), unlocked_call.ready,
                        unlocked_call.data);
  // Frees the list's nodes only; the collection belongs to the callback.
  g_list_free(objects);
}

// Asked again at every load(), not just after the probe, because a keyring can be locked again
// during the run.
std::optional<std::string> SecretTokenStore::collection_problem() const {
  if (!collection_) return "no default collection";
  if (secret_collection_get_locked(collection_.get())) return "the default collection is locked";
  return std::nullopt;
}

// A given problem selects memory; without one the collection is checked once more. The choice
// lasts: nothing here returns to kUnknown, so a keyring unlocked later is not picked up.
void SecretTokenStore::finish_probe(GObjectPtr<SecretCollection> collection,
                                    std::optional<std::string> problem) {
  collection_ = std::move(collection);
  if (!problem) problem = collection_problem();
  if (!problem) {
    state_ = State::kSecretService;
  } else {
    state_ = State::kMemory;
    collection_.reset();
    log::warning("Secret Service unavailable (" + *problem +
                 "); sign-in tokens are kept in memory for this run only");
  }
  // The state must be final by now, since the queued work tests it. The loop walks a local list,
  // so it does not depend on waiting_ while callbacks run.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& then : waiting) then();
}

void SecretTokenStore::lookup(const std::string& key,
                              std::function<void(Result<std::optional<std::string>>)> done) {
  auto looked_up = [done = std::move(done)](GObject*, GAsyncResult* result) {
    GError* raw = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &raw);
    GErrorPtr error(raw);
    if (error) return done(Error{store_error(error.get())});
    // Stays empty when no item matches: a missing token is an answer, not an error.
    std::optional<std::string> value;
    if (secret) {
      value = secret;
      secret_password_free(secret);  // wipes the copy libsecret handed us
    }
    done(std::move(value));
  };
  const auto looked_up_call = async_callback(std::move(looked_up));
  secret_password_lookup(token_schema(), cancellable_.get(), looked_up_call.ready,
                         looked_up_call.data, "key", key.c_str(), nullptr);
}

// Looks up the access token, then the refresh token, and answers once. A missing token is left out
// of the map, so an access token alone gives one entry; an error in either lookup fails the whole
// load.
void SecretTokenStore::load(std::function<void(Result<bridge::TokenMap>)> done) {
  when_ready([this, done = std::move(done)]() mutable {
    if (state_ == State::kMemory) return memory_.load(std::move(done));
    // A collection locked since start would answer every lookup with nothing.
    if (auto problem = collection_problem()) return done(Error{"Token store failed: " + *problem});
    // Shared, because both callbacks need the map after this function has returned.
    auto tokens = std::make_shared<bridge::TokenMap>();
    lookup(std::string(bridge::kAccessTokenKey), [this, tokens,
                                                  done = std::move(done)](auto access) mutable {
      if (!access) return done(Error{access.error()});
      if (access.value()) (*tokens)[std::string(bridge::kAccessTokenKey)] = *access.value();
      lookup(std::string(bridge::kRefreshTokenKey), [tokens, done = std::move(done)](auto refresh) {
        if (!refresh) return done(Error{refresh.error()});
        if (refresh.value()) {
          (*tokens)[std::string(bridge::kRefreshTokenKey)] = *refresh.value();
        }
        done(std::move(*tokens));
      });
    });
  });
}

void SecretTokenStore::set(const std::string& key, const std::string& value,
                           std::function<void(Result<void>)> done) {
  // Key and value are captured as copies: the work may run after the caller's strings are gone.
  when_ready([this, key, value, done = std::move(done)]() mutable {
    if (state_ == State::kMemory) return memory_.set(key, value, std::move(done));
    auto stored = [done = std::move(done)](GObject*, GAsyncResult* result) {
      GError* raw = nullptr;
      const bool ok = secret_password_store_finish(result, &raw);
      GErrorPtr error(raw);
      if (!ok) return done(Error{store_error(error.get())});
      done({});
    };
    const std::string label = "Panelora sign-in token (" + key + ")";
    const auto stored_call = async_callback(std::move(stored));
    // An item with the same key in this collection is updated, not duplicated. The label is for
    // display; lookups do not use it.
    secret_password_store(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                          cancellable_.get(), stored_call.ready, stored_call.data, "key",
                          key.c_str(), nullptr);
  });
}

void SecretTokenStore::remove(const std::string& key, std::function<void(Result<void>)> done) {
  when_ready([this, key, done = std::move(done)]() mutable {
    if (state_ == State::kMemory) return memory_.remove(key, std::move(done));
    auto cleared = [done = std::move(done)](GObject*, GAsyncResult* result) {
      GError* raw = nullptr;
      // The return value is false both on failure and when nothing matched, so only the error
      // tells them apart.
      secret_password_clear_finish(result, &raw);
      GErrorPtr error(raw);
      // Clearing a key that was never stored is not a failure.
      if (error) return done(Error{store_error(error.get())});
      done({});
    };
    const auto cleared_call = async_callback(std::move(cleared));
    secret_password_clear(token_schema(), cancellable_.get(), cleared_call.ready, cleared_call.data,
                          "key", key.c_str(), nullptr);
  });
}

}  // namespace panelora::platform
