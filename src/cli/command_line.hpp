#pragma once
// The program's command line: channels to put on the wall, by name or twitch.tv
// address. Release builds know two options, --version and --help; test builds also
// take --test-eval=<file>. Anything else is an error (exit status 2), so a mistyped
// option or channel is never silently ignored.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace panelora::cli {

inline constexpr int kUsageErrorStatus = 2;

struct CommandLine {
  enum class Action { kRun, kPrintVersion, kPrintHelp, kUsageError };
  Action action = Action::kRun;
  std::string error;                     // for kUsageError: what was wrong, one line
  std::optional<std::string> test_eval;  // test builds: the script file's path
  // Logins and shared walls' canonical texts, in the order given, each once.
  std::vector<std::string> channels;
};

// `args` excludes the program name. `test_build` admits --test-eval=<file>.
CommandLine parse_command_line(std::span<const std::string_view> args, bool test_build);

// One line: "Panelora 0.20.0".
std::string version_text(std::string_view product, std::string_view version);
// A short usage, ending in a newline.
std::string help_text(std::string_view program, std::string_view product, bool test_build);
// The error and a hint, two lines ending in a newline.
std::string usage_error_text(std::string_view program, std::string_view error);

}  // namespace panelora::cli
