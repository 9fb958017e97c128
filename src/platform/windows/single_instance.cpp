#include "platform/windows/single_instance.hpp"

// <windows.h> first, the others build on its definitions.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/windows/wide.hpp"
#include "util/bounded_json.hpp"
#include "util/log.hpp"

namespace panelora::platform::windows {
namespace {

constexpr std::string_view kForwardFailed = "Failed to hand the arguments to the running program";

// The TokenUser of a process's token, empty when it cannot be read.
std::vector<std::byte> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::byte> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    buffer.clear();
  CloseHandle(token);
  return buffer;
}

PSID sid_of(std::vector<std::byte>& user) {
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

std::wstring user_sid() {
  auto user = token_user(GetCurrentProcess());
  if (user.empty()) return L"unknown";
  std::wstring sid = L"unknown";
  LPWSTR text = nullptr;
  if (ConvertSidToStringSidW(sid_of(user), &text)) {
    sid = text;
    LocalFree(text);
  }
  return sid;
}

HANDLE make_pipe(const std::wstring& name, bool first) {
  return CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      static_cast<DWORD>(kMaxForwardBytes), 0, nullptr);
}

// One whole message, or nullopt when it is larger than the limit or the client
// went away before it finished.
std::optional<std::string> read_message(HANDLE pipe) {
  std::string message;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    const BOOL ok = ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
    message.append(buffer, got);
    if (message.size() > kMaxForwardBytes) return std::nullopt;
    if (ok) return message;
    if (GetLastError() != ERROR_MORE_DATA) return std::nullopt;
  }
}

}  // namespace

Result<std::vector<std::string>> parse_forwarded(std::string_view message) {
  auto parsed = parse_bounded_json(message, {kMaxForwardBytes, 1});
  if (!parsed) return parsed.error_value().prefixed("Refused forwarded arguments");
  const auto& value = parsed.value();
  if (!value.is_array()) return Error{"Refused forwarded arguments: not a list"};
  if (value.size() > kMaxForwardArguments) {
    return Error{"Refused forwarded arguments: too many"};
  }
  std::vector<std::string> arguments;
  for (const auto& item : value) {
    if (!item.is_string()) return Error{"Refused forwarded arguments: not text"};
    arguments.push_back(item.get<std::string>());
  }
  return arguments;
}

SingleInstance::SingleInstance(const std::string& name) {
  const std::wstring suffix = to_wide(name) + L"-" + user_sid();
  // Local\: the mutex is the logon session's; the pipe's name adds the SID, as
  // pipes have one namespace for the whole machine.
  mutex_name_ = L"Local\\" + suffix;
  pipe_name_ = L"\\\\.\\pipe\\" + suffix;
}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    stopping_ = true;
    // The listener waits in ConnectNamedPipe; a client of our own wakes it, once
    // the one it may be reading from has gone.
    for (int attempt = 0; attempt < 50; ++attempt) {
      const HANDLE wake =
          CreateFileW(pipe_name_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (wake != INVALID_HANDLE_VALUE) {
        CloseHandle(wake);
        break;
      }
      if (GetLastError() != ERROR_PIPE_BUSY) break;
      WaitNamedPipeW(pipe_name_.c_str(), 100);
    }
    listener_.join();
  }
  if (mutex_ != nullptr) CloseHandle(static_cast<HANDLE>(mutex_));
}

Result<bool> SingleInstance::claim(const std::vector<std::string>& arguments, Receiver receiver,
                                   unsigned wait_ms) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name_.c_str());
  if (mutex == nullptr) return last_error("Failed to check for a running program");
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    auto forwarded = forward_arguments(pipe_name_, arguments, wait_ms);
    if (!forwarded) return forwarded.error_value();
    return false;
  }
  mutex_ = mutex;
  // FILE_FLAG_FIRST_PIPE_INSTANCE: if another program already made a pipe of
  // this name, it is not ours, and nothing is listened to on it.
  const HANDLE pipe = make_pipe(pipe_name_, true);
  if (pipe == INVALID_HANDLE_VALUE) return last_error("Failed to listen for later starts");
  first_pipe_ = pipe;
  receiver_ = std::move(receiver);
  listener_ = std::thread([this] { listen(); });
  return true;
}

void SingleInstance::listen() {
  HANDLE pipe = static_cast<HANDLE>(first_pipe_);
  while (!stopping_) {
    const bool connected =
        ConnectNamedPipe(pipe, nullptr) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
    if (connected && !stopping_) {
      const auto message = read_message(pipe);
      if (!message) {
        log::warning("a later start's message was too large or cut short; it is ignored");
      } else if (auto arguments = parse_forwarded(*message); !arguments) {
        log::warning(arguments.error());
      } else {
        receiver_(std::move(arguments.value()));
      }
    }
    DisconnectNamedPipe(pipe);
  }
  CloseHandle(pipe);
}

bool pipe_server_is_this_user(void* pipe) {
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(static_cast<HANDLE>(pipe), &pid)) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  auto theirs = token_user(process);
  CloseHandle(process);
  auto ours = token_user(GetCurrentProcess());
  return !theirs.empty() && !ours.empty() && EqualSid(sid_of(theirs), sid_of(ours)) != 0;
}

Result<void> forward_arguments(const std::wstring& pipe_name,
                               const std::vector<std::string>& arguments, unsigned wait_ms) {
  const std::string message =
      nlohmann::json(arguments).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (message.size() > kMaxForwardBytes) {
    return Error{std::string(kForwardFailed) + ": too long"};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    // Identification only: whoever holds the pipe's other end may learn who we are,
    // never act as us.
    const HANDLE pipe = CreateFileW(pipe_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      if (!pipe_server_is_this_user(pipe)) {
        CloseHandle(pipe);
        return Error{std::string(kForwardFailed) +
                     ": the pipe of that name is not held by a program of this user"};
      }
      DWORD written = 0;
      const BOOL ok =
          WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
      // Returns once the running program has read the message.
      if (ok) FlushFileBuffers(pipe);
      const DWORD code = GetLastError();
      CloseHandle(pipe);
      if (!ok || written != message.size()) return windows_error(kForwardFailed, code);
      return {};
    }
    const DWORD code = GetLastError();
    // Busy with another start, or not listening yet: the running program may be
    // starting too.
    if (code != ERROR_PIPE_BUSY && code != ERROR_FILE_NOT_FOUND) {
      return windows_error(kForwardFailed, code);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return Error{std::string(kForwardFailed) + ": it does not answer"};
    }
    if (code == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(pipe_name.c_str(), 100);
    } else {
      Sleep(50);
    }
  }
}

}  // namespace panelora::platform::windows
