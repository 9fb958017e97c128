#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "cli/channel_args.hpp"

namespace panelora::cli {
namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<std::string_view> args, bool test_build) {
  return parse_command_line(args, test_build);
}

TEST(CommandLine, ReleaseBuildsKnowVersionAndHelpOnly) {
  const struct {
    std::vector<std::string_view> args;
    Action action;
    const char* error;
  } cases[] = {
      {{}, Action::kRun, ""},
      {{"--version"}, Action::kPrintVersion, ""},
      {{"--help"}, Action::kPrintHelp, ""},
      {{"--version", "--help"}, Action::kPrintHelp, ""},
      {{"--help", "--version"}, Action::kPrintHelp, ""},
      {{"--verbose"}, Action::kUsageError, "unknown option '--verbose'"},
      {{"-v"}, Action::kUsageError, "unknown option '-v'"},
      {{"--"}, Action::kUsageError, "unknown option '--'"},
      {{"--version=2"}, Action::kUsageError, "option '--version' takes no value"},
      {{"--help", "--nope"}, Action::kUsageError, "unknown option '--nope'"},
      {{"-"}, Action::kUsageError, "not a channel's name or twitch.tv address: '-'"},
      {{"some channel"},
       Action::kUsageError,
       "not a channel's name or twitch.tv address: 'some channel'"},
      {{"ok", "youtube.com/ok"},
       Action::kUsageError,
       "not a channel's name or twitch.tv address: 'youtube.com/ok'"},
      // The test hook does not exist in release builds.
      {{"--test-eval=/tmp/x.js"}, Action::kUsageError, "unknown option '--test-eval=/tmp/x.js'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto line = parse(c.args, false);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
    EXPECT_FALSE(line.test_eval.has_value());
  }
}

TEST(CommandLine, TestBuildsAlsoTakeTheEvalHook) {
  auto line = parse({"--test-eval=/tmp/script=1.js"}, true);
  EXPECT_EQ(line.action, Action::kRun);
  EXPECT_EQ(line.test_eval, std::optional<std::string>("/tmp/script=1.js"));

  for (auto bad : {"--test-eval", "--test-eval="}) {
    SCOPED_TRACE(bad);
    line = parse({bad}, true);
    EXPECT_EQ(line.action, Action::kUsageError);
    EXPECT_EQ(line.error, "option '--test-eval' needs a file: --test-eval=<file>");
  }
  EXPECT_EQ(parse({"--bogus"}, true).action, Action::kUsageError);
  EXPECT_EQ(parse({"--version"}, true).action, Action::kPrintVersion);
}

TEST(CommandLine, ChannelsByNameOrAddress) {
  const struct {
    std::string_view arg;
    std::optional<std::string> login;
  } cases[] = {
      {"Some_Name42", "some_name42"},
      {"twitch.tv/Some_Name", "some_name"},
      {"https://www.twitch.tv/some_name", "some_name"},
      {"HTTP://M.Twitch.TV/some_name/", "some_name"},
      {"https://twitch.tv/some_name?ref=share#x", "some_name"},
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"},
      {"abcdefghijklmnopqrstuvwxyz", std::nullopt},  // 26: longer than any login
      {"", std::nullopt},
      {"some-name", std::nullopt},
      {"nämé", std::nullopt},
      {"twitch.tv/", std::nullopt},
      {"twitch.tv/a/videos", std::nullopt},
      {"twitch.tv.evil.example/a", std::nullopt},
      {"evil.example/twitch.tv/a", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"https://twitch.tv", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(channel_login(c.arg), c.login);
  }

  const auto line = parse({"b", "--help", "twitch.tv/A", "a", "B"}, false);
  EXPECT_EQ(line.action, Action::kPrintHelp);
  EXPECT_EQ(line.channels, (std::vector<std::string>{"b", "a"}));

  std::vector<std::string> names;
  for (std::size_t i = 0; i <= kMaxChannelArgs; ++i) names.push_back("c" + std::to_string(i));
  std::vector<std::string_view> args(names.begin(), names.end());
  EXPECT_EQ(parse(args, false).error, "too many channels: at most 100");
  args.pop_back();
  EXPECT_EQ(parse(args, false).channels.size(), kMaxChannelArgs);
}

TEST(CommandLine, SharedWallsInTheirOneForm) {
  const struct {
    std::string_view arg;
    std::optional<std::string> wall;
  } cases[] = {
      {"panelora:wall?channels=a,b&arrangement=focus&audible=b",
       "panelora:wall?channels=a,b&arrangement=focus&audible=b"},
      {"panelora:wall?channels=A,B", "panelora:wall?channels=a,b&arrangement=grid"},
      // Several audible channels keep their order: the first is the active one.
      {"panelora:wall?channels=a,b,c&audible=c,A,c",
       "panelora:wall?channels=a,b,c&arrangement=grid&audible=c,a"},
      {"panelora:wall?audible=c,B,b,<x>&later=1&channels=a,b",
       "panelora:wall?channels=a,b&arrangement=grid&audible=b"},
      {"panelora:wall?channels=", std::nullopt},
      {"panelora:wall?arrangement=grid", std::nullopt},
      {"panelora:wall?channels=a,b,c,d,e,f,g,h,i,j", std::nullopt},
      {"panelora:wall?channels=a,A", std::nullopt},
      {"panelora:wall?channels=a,,b", std::nullopt},
      {"panelora:wall?channels=a;rm -rf ~", std::nullopt},
      {"panelora:wall?channels=a&channels=b", std::nullopt},
      {"panelora:wall?channels=a&arrangement=spiral", std::nullopt},
      {"panelora:wall?channels=a&audible=a&" + std::string(500, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(shared_wall(c.arg), c.wall);
    EXPECT_EQ(launch_item(c.arg), c.wall);
  }
  EXPECT_EQ(launch_item("twitch.tv/A"), std::optional<std::string>("a"));

  const auto line = parse({"a", "panelora:wall?channels=B&audible=b"}, false);
  EXPECT_EQ(line.channels,
            (std::vector<std::string>{"a", "panelora:wall?channels=b&arrangement=grid&audible=b"}));
  EXPECT_EQ(parse({"panelora:wall?channels=a&arrangement=spiral"}, false).error,
            "not a wall this version of Panelora can open: "
            "'panelora:wall?channels=a&arrangement=spiral'");
}

TEST(CommandLine, Texts) {
  EXPECT_EQ(version_text("Panelora", "0.20.0"), "Panelora 0.20.0\n");
  EXPECT_EQ(usage_error_text("panelora", "unknown option '--x'"),
            "panelora: unknown option '--x'\nTry 'panelora --help' for more information.\n");
  const auto release = help_text("panelora", "Panelora", false);
  EXPECT_TRUE(release.starts_with("Usage: panelora [OPTION]... [CHANNEL]...\n"));
  EXPECT_NE(release.find("--version"), std::string::npos);
  EXPECT_NE(release.find("PANELORA_TWITCH_CLIENT_ID"), std::string::npos);
  EXPECT_EQ(release.find("--test-eval"), std::string::npos);
  EXPECT_NE(help_text("panelora", "Panelora", true).find("--test-eval=FILE"), std::string::npos);
}

}  // namespace
}  // namespace panelora::cli
