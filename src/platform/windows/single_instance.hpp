#pragma once
// One running program per user on Windows, the counterpart of GApplication's
// D-Bus uniqueness on Linux: a named mutex says whether one runs, and a named pipe
// carries a later start's command line to it. Both names carry the user's SID, so
// two users of one machine each have their own program, and the pipe takes local
// clients only. The message is JSON, an array of strings, read whole within
// kMaxForwardBytes and kMaxForwardArguments: anything of the user's (any program
// they run) can write to the pipe, so the running program parses it at the edge
// and checks the arguments again as it checks its own (cli/channel_args.hpp).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "util/result.hpp"

namespace panelora::platform::windows {

inline constexpr std::size_t kMaxForwardBytes = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxForwardArguments = 256;

// The forwarded arguments in a pipe message, or why the message is refused.
Result<std::vector<std::string>> parse_forwarded(std::string_view message);

class SingleInstance {
 public:
  using Receiver = std::function<void(std::vector<std::string> arguments)>;

  // `name` tells programs apart ("panelora"; tests use names of their own).
  explicit SingleInstance(const std::string& name);
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // Stops listening and lets the name go.
  ~SingleInstance();

  // True: this is the first program, and `receiver` runs on a listening thread for
  // every later start's arguments. False: another program runs, and `arguments`
  // were handed to it (waiting up to `wait_ms` for it to listen, as it may be
  // starting too).
  Result<bool> claim(const std::vector<std::string>& arguments, Receiver receiver,
                     unsigned wait_ms = 5000);

  // The pipe's name, for tests that write to it as another program would.
  const std::wstring& pipe_name() const { return pipe_name_; }

 private:
  void listen();

  std::wstring mutex_name_;
  std::wstring pipe_name_;
  void* mutex_ = nullptr;
  void* first_pipe_ = nullptr;
  Receiver receiver_;
  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

// Whether the process at the server end of a connected pipe runs as this user.
// Pipe names are one namespace for the whole machine, so another user may have
// made a pipe of our name first; arguments go only to our own program.
bool pipe_server_is_this_user(void* pipe);

// Hands `arguments` to the program listening on `pipe_name`, if that program is
// this user's.
Result<void> forward_arguments(const std::wstring& pipe_name,
                               const std::vector<std::string>& arguments, unsigned wait_ms);

}  // namespace panelora::platform::windows
