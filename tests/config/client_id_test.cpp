#include "config/client_id.hpp"

#include <gtest/gtest.h>

namespace panelora::config {
namespace {

constexpr std::string_view kPlaceholder = "pnlr0demo0client0id00000000000";
constexpr std::string_view kReal = "realbuild0client0id00000000000";
const std::string kEnv = "fromenvironment000000000000000";
const std::string kOwn = "usersown0client0id000000000000";

class FakeStore final : public ClientIdStore {
 public:
  Result<std::optional<std::string>> load() override {
    ++loads;
    if (unreadable) return Error{"permission denied"};
    return stored;
  }
  Result<void> save(const std::string& client_id) override {
    if (unwritable) return Error{"read-only file system"};
    stored = client_id;
    return {};
  }
  std::optional<std::string> stored;
  bool unreadable = false;
  bool unwritable = false;
  int loads = 0;
};

TEST(ClientId, IsThirtyLowercaseLettersAndDigits) {
  EXPECT_TRUE(is_client_id(kPlaceholder));
  EXPECT_TRUE(is_client_id("abcdefghijklmnopqrstuvwxyz0123"));
  for (const char* bad : {"", "abcdefghijklmnopqrstuvwxyz012",     // 29
                          "abcdefghijklmnopqrstuvwxyz01234",       // 31
                          "Abcdefghijklmnopqrstuvwxyz0123",        // capital
                          "abcdefghijklmnopqrstuvwxyz012 ",        // space
                          "abcdefghijklmnopqrstuvwxyz012-",        // dash
                          "abcdefghijklmnopqrstuvwxyz012\xc3"}) {  // not ASCII
    EXPECT_FALSE(is_client_id(bad)) << bad;
  }
}

// Which client ID is in effect, for every combination that matters.
TEST(ClientIdSettings, EnvironmentThenStoredThenBuild) {
  const struct {
    const char* name;
    std::string_view build;
    std::optional<std::string> environment;
    std::optional<std::string> stored;
    std::string expected;
    ClientIdSource source;
  } cases[] = {
      {"placeholder build, nothing else", kPlaceholder, std::nullopt, std::nullopt,
       std::string(kPlaceholder), ClientIdSource::kBuild},
      {"placeholder build, stored", kPlaceholder, std::nullopt, kOwn, kOwn,
       ClientIdSource::kSettings},
      {"environment beats stored", kPlaceholder, kEnv, kOwn, kEnv, ClientIdSource::kEnvironment},
      {"environment beats a real build", kReal, kEnv, std::nullopt, kEnv,
       ClientIdSource::kEnvironment},
      {"a real build ignores a stored one", kReal, std::nullopt, kOwn, std::string(kReal),
       ClientIdSource::kBuild},
      {"empty environment is unset", kPlaceholder, std::string(), kOwn, kOwn,
       ClientIdSource::kSettings},
      {"invalid environment is ignored", kPlaceholder, std::string("NOT-A-CLIENT-ID"), kOwn, kOwn,
       ClientIdSource::kSettings},
      {"invalid stored is ignored", kPlaceholder, std::nullopt, std::string("short"),
       std::string(kPlaceholder), ClientIdSource::kBuild},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    store.stored = c.stored;
    ClientIdSettings settings(c.build, kPlaceholder, c.environment, store);
    const auto choice = settings.current();
    EXPECT_EQ(choice.client_id, c.expected);
    EXPECT_EQ(choice.source, c.source);
  }
}

TEST(ClientIdSettings, AnUnreadableFileFallsBackToTheBuild) {
  FakeStore store;
  store.unreadable = true;
  ClientIdSettings settings(kPlaceholder, kPlaceholder, std::nullopt, store);
  EXPECT_EQ(settings.current().source, ClientIdSource::kBuild);
}

TEST(ClientIdSettings, ChangeStoresAndAnswersTheIdInEffect) {
  FakeStore store;
  ClientIdSettings settings(kPlaceholder, kPlaceholder, std::nullopt, store);
  auto changed = settings.change(kOwn);
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_EQ(changed.value().client_id, kOwn);
  EXPECT_EQ(changed.value().source, ClientIdSource::kSettings);
  EXPECT_EQ(store.stored, kOwn);
  EXPECT_EQ(settings.current().client_id, kOwn);

  // The environment still wins; the stored value waits underneath it.
  FakeStore under_env;
  ClientIdSettings with_env(kPlaceholder, kPlaceholder, kEnv, under_env);
  auto kept = with_env.change(kOwn);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.value().client_id, kEnv);
  EXPECT_EQ(kept.value().source, ClientIdSource::kEnvironment);
  EXPECT_EQ(under_env.stored, kOwn);
}

TEST(ClientIdSettings, ChangeRefusesWhatCannotWork) {
  const struct {
    const char* name;
    std::string_view build;
    std::string value;
    bool unwritable;
    std::string error;
  } cases[] = {
      {"too short", kPlaceholder, "abc", false,
       "A Twitch client ID is 30 lowercase letters and digits"},
      {"capitals", kPlaceholder, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", false,
       "A Twitch client ID is 30 lowercase letters and digits"},
      {"the placeholder itself", kPlaceholder, std::string(kPlaceholder), false,
       "That is this build's placeholder, not a client ID registered with Twitch"},
      {"a build with its own", kReal, kOwn, false,
       "This build of Panelora has its own Twitch client ID"},
      {"the file cannot be written", kPlaceholder, kOwn, true,
       "Could not save the client ID: read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    store.unwritable = c.unwritable;
    ClientIdSettings settings(c.build, kPlaceholder, std::nullopt, store);
    auto changed = settings.change(c.value);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error(), c.error);
    EXPECT_FALSE(store.stored.has_value());
  }
}

}  // namespace
}  // namespace panelora::config
