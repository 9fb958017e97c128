// One program per user: a second process (panelora_instance_probe.exe) hands its
// arguments to the first over the named pipe; what else reaches the pipe is
// refused at the edge.
#include "platform/windows/single_instance.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/windows/wide.hpp"

namespace panelora::platform::windows {
namespace {

// The process id keeps test processes that run side by side apart; `what` has to differ between
// tests in one process, because the name decides who counts as the first program.
std::string unique_name(const char* what) {
  return std::string("panelora-test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

// Runs the probe with a command line and answers its exit code.
DWORD run_probe(const std::wstring& arguments) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The probe is looked up beside the test executable, so the working directory does not matter.
  const std::wstring probe =
      (std::filesystem::path(self).parent_path() / L"panelora_instance_probe.exe").wstring();
  // CreateProcessW may write into the command line, so it needs a mutable buffer. Only the program
  // path is quoted here; callers quote arguments that contain spaces.
  std::wstring command = L"\"" + probe + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start the probe: " << GetLastError();
    return 99;
  }
  // After 30 seconds the wait gives up, and the code read below is then STILL_ACTIVE (259), which
  // no test expects, so a hanging probe fails its test.
  WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// What the first program received, waited for.
class Received {
 public:
  // The returned callable holds `this`, so the object must outlive the SingleInstance it is given
  // to. The tests declare it first, which destroys it last.
  SingleInstance::Receiver receiver() {
    return [this](std::vector<std::string> arguments) {
      const std::lock_guard lock(mutex_);
      all_.push_back(std::move(arguments));
      changed_.notify_all();
    };
  }
  // Returns a copy once at least `count` messages are in, or whatever has come after 10 seconds. A
  // timeout is not reported, so callers check the size themselves.
  std::vector<std::vector<std::string>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return all_.size() >= count; });
    return all_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> all_;
};

// Writes as any program of the user could; the pipe takes one client at a time.
void write_to_pipe(const std::wstring& pipe, const std::string& bytes) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // While another client holds the pipe, each attempt waits up to 100 ms for it to come free,
  // which bounds the busy case at about 10 seconds.
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    handle = CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(pipe.c_str(), 100);
    }
  }
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but
  // carries on.
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // On a pipe this returns once the other end has read the bytes or has gone, which keeps
  // successive messages in the order of the calls.
  FlushFileBuffers(handle);
  CloseHandle(handle);
}

TEST(SingleInstance, ASecondProgramHandsItsArgumentsToTheFirstAndLeaves) {
  const std::string name = unique_name("forward");
  Received received;
  SingleInstance first(name);
  const auto claimed = first.claim({}, received.receiver());
  // The result itself says whether the claim worked without error; its value says whether this
  // process is the first.
  ASSERT_TRUE(claimed) << claimed.error();
  ASSERT_TRUE(claimed.value());

  // The probe takes the name as its first argument and forwards the rest. The quotes keep `ä b`
  // together, so three strings arrive, the last one as UTF-8.
  EXPECT_EQ(run_probe(to_wide(name) + L" somechannel https://www.twitch.tv/other \"ä b\""), 0U);
  // With nothing after the name an empty list is still delivered, so a bare second start is
  // noticed too.
  EXPECT_EQ(run_probe(to_wide(name)), 0U);
  const auto all = received.wait_for(2);
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0],
            (std::vector<std::string>{"somechannel", "https://www.twitch.tv/other", "ä b"}));
  EXPECT_TRUE(all[1].empty());
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheFirstProgramHasGone) {
  const std::string name = unique_name("free");
  // Alone, the probe finds itself first.
  EXPECT_EQ(run_probe(to_wide(name) + L" a"), 3U);
  {
    // The inner block matters: its end destroys `first`, and the claim below succeeds only if that
    // gives the name up.
    SingleInstance first(name);
    ASSERT_TRUE(first.claim({}, [](auto) {}).value());
    EXPECT_EQ(run_probe(to_wide(name) + L" a"), 0U);
  }
  SingleInstance again(name);
  const auto claimed = again.claim({}, [](auto) {});
  ASSERT_TRUE(claimed);
  EXPECT_TRUE(claimed.value());
}

TEST(SingleInstance, MessagesThatAreNotAListOfTextAreRefusedAndTheListenerGoesOn) {
  const std::string name = unique_name("hostile");
  Received received;
  SingleInstance first(name);
  ASSERT_TRUE(first.claim({}, received.receiver()).value());

  write_to_pipe(first.pipe_name(), "not json");
  write_to_pipe(first.pipe_name(), R"({"a":"b"})");
  write_to_pipe(first.pipe_name(), R"(["a",["nested"]])");
  write_to_pipe(first.pipe_name(), std::string(kMaxForwardBytes + 10, '['));
  write_to_pipe(first.pipe_name(), R"(["after"])");
  // The valid message goes last on purpose. Had an earlier one been accepted, it would stand at
  // index 0 or raise the count above 1.
  const auto all = received.wait_for(1);
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0], std::vector<std::string>{"after"});
}

// Another user's pipe of our name cannot be made under one Wine user; what can be
// checked is that our own program's pipe is taken as ours and anything that is not
// a pipe's server end is not.
TEST(SingleInstance, ArgumentsGoOnlyToAPipeThisUserHolds) {
  const std::string name = unique_name("owner");
  SingleInstance first(name);
  ASSERT_TRUE(first.claim({}, [](auto) {}).value());
  // The security flags let the server identify this client but not act in its name.
  const HANDLE ours =
      CreateFileW(first.pipe_name().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  ASSERT_NE(ours, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(pipe_server_is_this_user(ours));
  CloseHandle(ours);

  const auto file = std::filesystem::temp_directory_path() / to_wide(unique_name("not-a-pipe"));
  // A valid handle to an ordinary file, so the refusal comes from the check itself and not from a
  // bad handle. Closing it deletes the file.
  const HANDLE plain = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_FALSE(pipe_server_is_this_user(plain));
  CloseHandle(plain);
}

TEST(SingleInstanceMessages, AreBoundedListsOfText) {
  const struct {
    std::string message;
    bool accepted;
  } cases[] = {
      {R"([])", true},
      {R"(["a","b"])", true},
      {R"("a")", false},
      {R"([1])", false},
      {R"([null])", false},
      {R"([["a"]])", false},
      {"[" + std::string("\"a\",") + "\"a\"]", true},
      {std::string(kMaxForwardBytes + 1, ' '), false},
  };
  for (const auto& c : cases) {
    // The message is cut to 40 characters to keep the oversized case out of the failure output.
    EXPECT_EQ(parse_forwarded(c.message).ok(), c.accepted) << c.message.substr(0, 40);
  }
  std::string many = "[";
  // The bound is inclusive, so the list holds one element more than allowed: a limit of 2 would
  // give `["x","x","x"]`.
  for (std::size_t i = 0; i <= kMaxForwardArguments; ++i) many += (i ? ",\"x\"" : "\"x\"");
  many += "]";
  EXPECT_FALSE(parse_forwarded(many));
}

}  // namespace
}  // namespace panelora::platform::windows
