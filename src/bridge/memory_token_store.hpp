#pragma once
#include "bridge/token_store.hpp"

namespace panelora::bridge {

// Tokens kept in memory for this run only: the fallback when no Secret Service
// can be reached. Nothing is written anywhere.
class MemoryTokenStore final : public TokenStore {
 public:
  void load(std::function<void(Result<TokenMap>)> done) override { done(tokens_); }
  void set(const std::string& key, const std::string& value,
           std::function<void(Result<void>)> done) override {
    tokens_[key] = value;
    done({});
  }
  void remove(const std::string& key, std::function<void(Result<void>)> done) override {
    tokens_.erase(key);
    done({});
  }

 private:
  TokenMap tokens_;
};

}  // namespace panelora::bridge
