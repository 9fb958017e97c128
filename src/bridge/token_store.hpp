#pragma once
// The persistent store of the two sign-in tokens, as the command router sees it.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace panelora::bridge {

inline constexpr std::string_view kAccessTokenKey = "twitch_access_token";
inline constexpr std::string_view kRefreshTokenKey = "twitch_refresh_token";

// The only keys the page may read or write: nothing else is kept in the store.
inline bool is_token_key(std::string_view key) {
  return key == kAccessTokenKey || key == kRefreshTokenKey;
}

using TokenMap = std::map<std::string, std::string>;

// Calls answer through their callback on the UI thread, possibly later.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual void load(std::function<void(Result<TokenMap>)> done) = 0;
  virtual void set(const std::string& key, const std::string& value,
                   std::function<void(Result<void>)> done) = 0;
  virtual void remove(const std::string& key, std::function<void(Result<void>)> done) = 0;
};

}  // namespace panelora::bridge
