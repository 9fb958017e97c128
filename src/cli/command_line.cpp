#include "cli/command_line.hpp"

#include <algorithm>

#include "cli/channel_args.hpp"

namespace panelora::cli {
namespace {

constexpr std::string_view kVersion = "--version";
constexpr std::string_view kHelp = "--help";
constexpr std::string_view kTestEval = "--test-eval";

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args, bool test_build) {
  CommandLine result;
  bool version = false;
  bool help = false;
  const auto fail = [&](std::string error) {
    CommandLine failed;
    failed.action = CommandLine::Action::kUsageError;
    failed.error = std::move(error);
    return failed;
  };
  for (const std::string_view arg : args) {
    const auto equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    if (name == kVersion || name == kHelp) {
      if (has_value) return fail("option " + quoted(name) + " takes no value");
      (name == kVersion ? version : help) = true;
    } else if (test_build && name == kTestEval) {
      if (!has_value || arg.size() == equals + 1) {
        return fail("option " + quoted(kTestEval) + " needs a file: --test-eval=<file>");
      }
      result.test_eval = std::string(arg.substr(equals + 1));
    } else if (arg.starts_with("-") && arg != "-") {
      return fail("unknown option " + quoted(arg));
    } else if (auto item = launch_item(arg)) {
      if (std::ranges::find(result.channels, *item) == result.channels.end()) {
        if (result.channels.size() == kMaxChannelArgs) {
          return fail("too many channels: at most " + std::to_string(kMaxChannelArgs));
        }
        result.channels.push_back(std::move(*item));
      }
    } else if (arg.starts_with(kWallTextPrefix)) {
      return fail("not a wall this version of Panelora can open: " + quoted(arg.substr(0, 80)));
    } else {
      return fail("not a channel's name or twitch.tv address: " + quoted(arg));
    }
  }
  // As with most programs, help wins over version when both are asked for.
  if (help) {
    result.action = CommandLine::Action::kPrintHelp;
  } else if (version) {
    result.action = CommandLine::Action::kPrintVersion;
  }
  return result;
}

std::string version_text(std::string_view product, std::string_view version) {
  return std::string(product) + " " + std::string(version) + "\n";
}

std::string help_text(std::string_view program, std::string_view product, bool test_build) {
  std::string text = "Usage: " + std::string(program) + " [OPTION]... [CHANNEL]...\n" + "Start " +
                     std::string(product) +
                     ": watch up to nine Twitch live streams at once, each beside its chat.\n"
                     "\n"
                     "Each CHANNEL (a name, or a twitch.tv address of the channel) is added to\n"
                     "the wall, in the running window if there is one. A wall copied with\n"
                     "\"Copy wall...\" (panelora:wall?...) opens that wall instead.\n"
                     "\n"
                     "Options:\n"
                     "  --help              show this help and exit\n"
                     "  --version           show the version and exit\n";
  if (test_build) {
    text +=
        "  --test-eval=FILE    run FILE's JavaScript in the page once it has loaded and\n"
        "                      print its result (test builds only)\n";
  }
  text +=
      "\n"
      "Environment:\n"
      "  PANELORA_TWITCH_CLIENT_ID  a Twitch client ID to use instead of the built-in\n"
      "                             or saved one\n"
      "  PANELORA_RENDERING         software or hardware: how the window draws\n"
      "                             (chosen for this machine when unset)\n";
  return text;
}

std::string usage_error_text(std::string_view program, std::string_view error) {
  return std::string(program) + ": " + std::string(error) + "\n" + "Try '" + std::string(program) +
         " --help' for more information.\n";
}

}  // namespace panelora::cli
