// The tokens in the Credential Manager, through the real CredWriteW/CredReadW/
// CredDeleteW, under a target prefix of this test's own.
#include <gtest/gtest.h>
// <windows.h> first, the others build on its definitions.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <optional>

#include "platform/windows/credential_token_store.hpp"

namespace panelora::platform::windows {
namespace {

using bridge::kAccessTokenKey;
using bridge::kRefreshTokenKey;
using bridge::TokenMap;

// The process ID keeps two runs at the same time apart, yet stays the same within one run, so a
// second store built from it finds the first one's credentials.
std::string test_prefix() { return "panelora-test-" + std::to_string(GetCurrentProcessId()); }

// The store answers at once; these turn its callbacks into values.
Result<TokenMap> load(CredentialTokenStore& store) {
  // The callback writes to a local variable, which works because it runs before load() returns. If
  // it has not run, the test records a failure and gets an error value instead of reading an empty
  // optional.
  std::optional<Result<TokenMap>> answer;
  store.load([&answer](Result<TokenMap> result) { answer.emplace(std::move(result)); });
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(Error{"no answer"});
}

// Takes the operation as a function that receives the callback, so set() and remove() share one
// way of waiting for their answer.
Result<void> call(const std::function<void(std::function<void(Result<void>)>)>& operation) {
  std::optional<Result<void>> answer;
  operation([&answer](Result<void> result) { answer.emplace(std::move(result)); });
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(Error{"no answer"});
}

// Writes a credential under the store's name as another program of the user could.
void write_raw(const std::wstring& target, const std::string& blob) {
  // CREDENTIALW takes non-const pointers, hence the local copies; they must outlive the CredWriteW
  // call.
  std::wstring name = target;
  std::string bytes = blob;
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = name.data();
  // The size is in bytes and counts no terminator, so a blob may contain a zero byte.
  credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(bytes.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(CredWriteW(&credential, 0)) << GetLastError();
}

class CredentialTokenStoreTest : public ::testing::Test {
 protected:
  // Credentials outlast the process, so both are deleted even when a test failed half-way. A
  // delete that finds nothing is ignored.
  void TearDown() override {
    for (const auto key : {kAccessTokenKey, kRefreshTokenKey}) {
      CredDeleteW(store_.target(std::string(key)).c_str(), CRED_TYPE_GENERIC, 0);
    }
  }
  CredentialTokenStore store_{test_prefix()};
};

TEST_F(CredentialTokenStoreTest, KeepsBothTokensAcrossStoresAndForgetsARemovedOne) {
  // The access token is written twice; the later "def456" must replace "abc123" and leave the
  // refresh token alone.
  ASSERT_TRUE(call([&](auto done) { store_.set(std::string(kAccessTokenKey), "abc123", done); }));
  ASSERT_TRUE(call([&](auto done) { store_.set(std::string(kRefreshTokenKey), "r-1", done); }));
  ASSERT_TRUE(call([&](auto done) { store_.set(std::string(kAccessTokenKey), "def456", done); }));
  // Had the store fallen back to memory, a second store could not see these tokens, so the test
  // stops here.
  ASSERT_FALSE(store_.in_memory());

  // A new store (the next run) reads what the last one wrote.
  CredentialTokenStore next(test_prefix());
  const auto loaded = load(next);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded.value(), (TokenMap{{std::string(kAccessTokenKey), "def456"},
                                      {std::string(kRefreshTokenKey), "r-1"}}));

  ASSERT_TRUE(call([&](auto done) { next.remove(std::string(kRefreshTokenKey), done); }));
  // Removing what is not there is no failure.
  ASSERT_TRUE(call([&](auto done) { next.remove(std::string(kRefreshTokenKey), done); }));
  // Reads through the first store what the second one removed, so neither may answer from a copy
  // of its own.
  const auto after = load(store_);
  ASSERT_TRUE(after);
  EXPECT_EQ(after.value(), (TokenMap{{std::string(kAccessTokenKey), "def456"}}));
}

TEST_F(CredentialTokenStoreTest, TargetsAreThePrefixTheUserAndTheKey) {
  // Room for the longest Windows user name, 256 characters, and its terminator.
  wchar_t user[257];
  DWORD size = 257;
  ASSERT_TRUE(GetUserNameW(user, &size));
  EXPECT_EQ(store_.target("twitch_access_token"), L"panelora-test-" +
                                                      std::to_wstring(GetCurrentProcessId()) +
                                                      L"/" + user + L"/twitch_access_token");
  // Without a prefix of its own a store uses "panelora"; this line just builds the name and
  // touches no credential.
  EXPECT_EQ(CredentialTokenStore().target("k").rfind(L"panelora/", 0), 0U);
}

TEST_F(CredentialTokenStoreTest, WhatAnotherProgramLeftUnderOurNameIsNotTakenForAToken) {
  // One byte more than a token may have.
  write_raw(store_.target(std::string(kAccessTokenKey)), std::string(kMaxTokenBytes + 1, 'a'));
  // The explicit length of 7 keeps the bytes after the zero, where a plain literal would end at
  // "tok".
  write_raw(store_.target(std::string(kRefreshTokenKey)), std::string("tok\0en\n", 7));
  const auto loaded = load(store_);
  // Unusable entries are left out and do not fail the load, so the user can still sign in again.
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded.value().empty());

  // The next write replaces it.
  ASSERT_TRUE(call([&](auto done) { store_.set(std::string(kAccessTokenKey), "fresh", done); }));
  EXPECT_EQ(load(store_).value(), (TokenMap{{std::string(kAccessTokenKey), "fresh"}}));
}

TEST_F(CredentialTokenStoreTest, RefusesOtherKeysAndValuesThatAreNoTokens) {
  // An unknown key, an empty value, a value with a space and one that is a byte too long.
  const struct {
    const char* key;
    std::string value;
  } cases[] = {
      {"other_key", "abc"},
      {"twitch_access_token", ""},
      {"twitch_access_token", "two words"},
      {"twitch_access_token", std::string(kMaxTokenBytes + 1, 'a')},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(call([&](auto done) { store_.set(c.key, c.value, done); })) << c.key;
  }
  // A refused set() must leave nothing behind in the Credential Manager.
  EXPECT_TRUE(load(store_).value().empty());
}

}  // namespace
}  // namespace panelora::platform::windows
