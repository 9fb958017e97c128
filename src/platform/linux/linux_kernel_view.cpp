#include "platform/linux/linux_kernel_view.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/linux/sock_diag.hpp"
#include "platform/posix/fd.hpp"

namespace panelora::traffic {
namespace {

// The kernel fills a dump datagram up to 32 KiB; twice that leaves room.
constexpr std::size_t kReceiveBuffer = std::size_t{64} * 1024;
// A dump is answered at once; this only keeps a broken kernel from holding the worker.
constexpr time_t kReceiveTimeoutSeconds = 2;
// Enough of a command line for the program's path.
constexpr std::size_t kCmdlineLimit = 4096;
// Every TCP socket destroyed on the machine is announced, about 380 bytes each;
// this holds a few thousand between two samples (the kernel caps it for
// unprivileged processes at net.core.rmem_max).
constexpr int kAnnouncementBuffer = 1 << 20;
// Lookups sent together; their answers, about a kilobyte each in the receive
// buffer, stay far below its default size.
constexpr std::size_t kLookupBatch = 32;

constexpr std::string_view kDiagnostics = "socket diagnostics";
constexpr std::string_view kUnavailable = "socket diagnostics unavailable";

struct DirClose {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

std::optional<long> pid_of(const char* name) {
  long pid = 0;
  const char* end = name + std::strlen(name);
  const auto [last, error] = std::from_chars(name, end, pid);
  if (error != std::errc() || last != end || pid <= 0) return std::nullopt;
  return pid;
}

// Reads a small /proc file relative to `dir` (or absolute); empty when it has gone.
std::string read_small(int dir, const std::string& path, std::size_t limit) {
  Fd fd(openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  std::string text(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = read(fd.get(), text.data() + filled, limit - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return text;
}

// Reads a whole small file; the error number when it cannot be opened.
struct FileText {
  std::optional<std::string> text;
  int error = 0;
  explicit operator bool() const { return text.has_value(); }
  const std::string& operator*() const { return *text; }
};

FileText read_file(int dir, const std::string& path) {
  Fd fd(openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {std::nullopt, errno};
  std::string text;
  char chunk[4096];
  while (true) {
    const ssize_t got = read(fd.get(), chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return {std::move(text), 0};
}

Result<void> send_bytes(int fd, const std::vector<std::byte>& request) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  while (true) {
    const ssize_t sent = sendto(fd, request.data(), request.size(), 0,
                                reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
    if (sent >= 0) return {};
    if (errno != EINTR) return Error::from_errno(kDiagnostics, errno);
  }
}

// Receives one datagram into `buffer`; its length.
Result<std::size_t> receive(int fd, std::vector<std::byte>& buffer) {
  while (true) {
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t got = recvmsg(fd, &message, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(kDiagnostics, errno);
    }
    if (message.msg_flags & MSG_TRUNC) return Error{"socket diagnostics: message truncated"};
    return static_cast<std::size_t>(got);
  }
}

Fd open_diagnostics() {
  Fd fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd) {
    timeval timeout{kReceiveTimeoutSeconds, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  return fd;
}

// Runs one dump. The kernel refuses a request it does not know, or a family it
// has no diagnostics for, with an error message: those are answered as errors.
Result<void> dump(int fd, const std::vector<std::byte>& request, std::uint32_t sequence,
                  std::vector<std::byte>& buffer, std::vector<TcpSocket>& out) {
  if (auto sent = send_bytes(fd, request); !sent) return sent;
  while (true) {
    auto got = receive(fd, buffer);
    if (!got) return got.error_value();
    auto progress = read_dump(std::span(buffer.data(), got.value()), sequence, out);
    if (!progress) return progress.error_value().prefixed(kDiagnostics);
    if (progress.value() == DumpProgress::kDone) return {};
  }
}

}  // namespace

Result<std::vector<KernelView::ProcessLink>> LinuxKernelView::descendants(long root) {
  if (!children_files_) return all_processes();
  // Each thread lists the children it started; following them from the program
  // reads a few dozen small files instead of one for every process on the machine.
  std::vector<ProcessLink> links;
  std::vector<long> pending{root};
  std::unordered_set<long> visited{root};
  while (!pending.empty()) {
    const long parent = pending.back();
    pending.pop_back();
    const std::string tasks_path = "/proc/" + std::to_string(parent) + "/task";
    DirPtr tasks(opendir(tasks_path.c_str()));
    if (!tasks) {
      if (parent == root) return Error::from_errno(tasks_path, errno);
      continue;  // ended meanwhile
    }
    const int tasks_fd = dirfd(tasks.get());
    while (const dirent* task = readdir(tasks.get())) {
      if (!pid_of(task->d_name)) continue;
      const auto text = read_file(tasks_fd, std::string(task->d_name) + "/children");
      if (!text) {
        if (parent == root && text.error == ENOENT &&
            faccessat(tasks_fd, task->d_name, F_OK, 0) == 0) {
          children_files_ = false;  // a kernel built without them
          return all_processes();
        }
        continue;
      }
      std::string_view rest = *text;
      while (!rest.empty()) {
        const auto space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        long child = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), child);
        if (error != std::errc() || end == word.data() || !visited.insert(child).second) continue;
        links.push_back({child, parent});
        pending.push_back(child);
      }
    }
  }
  return links;
}

Result<std::vector<KernelView::ProcessLink>> LinuxKernelView::all_processes() {
  DirPtr proc(opendir("/proc"));
  if (!proc) return Error::from_errno("/proc", errno);
  const int proc_fd = dirfd(proc.get());
  std::vector<ProcessLink> links;
  while (const dirent* entry = readdir(proc.get())) {
    const auto pid = pid_of(entry->d_name);
    if (!pid) continue;
    // 512 bytes reach past the parent pid even with the longest command name.
    const auto parent = parent_pid(read_small(proc_fd, std::string(entry->d_name) + "/stat", 512));
    if (parent) links.push_back({*pid, *parent});
  }
  return links;
}

std::string LinuxKernelView::process_name(long pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string cmdline = read_small(AT_FDCWD, base + "/cmdline", kCmdlineLimit);
  if (!cmdline.empty() && cmdline.front() != '\0') return program_name(cmdline, {});
  return program_name({}, read_small(AT_FDCWD, base + "/comm", 64));
}

Result<std::vector<std::uint64_t>> LinuxKernelView::socket_inodes(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DirPtr fds(opendir(path.c_str()));
  if (!fds) {
    if (errno == ENOENT) return std::vector<std::uint64_t>{};
    return Error::from_errno(path, errno);
  }
  const int dir = dirfd(fds.get());
  std::vector<std::uint64_t> inodes;
  char link[64];
  while (const dirent* entry = readdir(fds.get())) {
    if (entry->d_name[0] == '.') continue;
    const ssize_t length = readlinkat(dir, entry->d_name, link, sizeof(link));
    if (length <= 0) continue;  // closed meanwhile
    if (const auto inode = socket_inode(std::string_view(link, static_cast<std::size_t>(length)))) {
      inodes.push_back(*inode);
    }
  }
  return inodes;
}

Result<std::vector<TcpSocket>> LinuxKernelView::tcp_sockets() {
  Fd fd = open_diagnostics();
  if (!fd) return Error::from_errno(kUnavailable, errno);
  std::vector<std::byte> buffer(kReceiveBuffer);
  std::vector<TcpSocket> sockets;
  if (any_family_dump_) {
    const std::uint32_t sequence = ++sequence_;
    if (dump(fd.get(), dump_request_any_family(sequence), sequence, buffer, sockets)) {
      return sockets;
    }
    // Not offered by this kernel: one dump per family from now on.
    any_family_dump_ = false;
    sockets.clear();
  }
  for (const std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
    const std::uint32_t sequence = ++sequence_;
    const std::size_t before = sockets.size();
    auto done = dump(fd.get(), dump_request(family, sequence), sequence, buffer, sockets);
    if (!done) {
      // A kernel without IPv6 has no diagnostics for it, and no such sockets.
      if (family == AF_INET6 && done.error_code() == ENOENT) {
        sockets.resize(before);
        continue;
      }
      return done.error_value();
    }
  }
  return sockets;
}

Result<std::vector<TcpSocket>> LinuxKernelView::lookup_tcp_sockets(
    const std::vector<TcpSocket>& known) {
  std::vector<TcpSocket> sockets;
  if (known.empty()) return sockets;
  Fd fd = open_diagnostics();
  if (!fd) return Error::from_errno(kUnavailable, errno);
  std::vector<std::byte> buffer(kReceiveBuffer);
  // The requests of a batch go out in one datagram; the kernel answers each on
  // its own. Batches keep the answers well inside the socket's receive buffer.
  for (std::size_t start = 0; start < known.size(); start += kLookupBatch) {
    const std::size_t count = std::min(kLookupBatch, known.size() - start);
    std::vector<std::byte> requests;
    for (std::size_t i = start; i < start + count; ++i) {
      const auto request = lookup_request(known[i], ++sequence_);
      requests.insert(requests.end(), request.begin(), request.end());
    }
    if (auto sent = send_bytes(fd.get(), requests); !sent) return sent.error_value();
    for (std::size_t answered = 0; answered < count;) {
      auto got = receive(fd.get(), buffer);
      if (!got) return got.error_value();
      auto read = read_lookup_answers(std::span(buffer.data(), got.value()), sockets);
      if (!read) return read.error_value().prefixed(kDiagnostics);
      answered += read.value();
    }
  }
  return sockets;
}

Result<std::vector<TcpSocket>> LinuxKernelView::destroyed_tcp_sockets() {
  if (!destroyed_) {
    Fd fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG));
    if (!fd) return Error::from_errno(kUnavailable, errno);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
      return Error::from_errno(kDiagnostics, errno);
    }
    const std::uint32_t ipv4 = kTcpDestroyGroup;
    if (setsockopt(fd.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &ipv4, sizeof(ipv4)) != 0) {
      return Error::from_errno(kDiagnostics, errno);
    }
    // A kernel without IPv6 has no IPv6 sockets to announce.
    const std::uint32_t ipv6 = kTcp6DestroyGroup;
    setsockopt(fd.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &ipv6, sizeof(ipv6));
    const int size = kAnnouncementBuffer;
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    destroyed_ = std::move(fd);
    return std::vector<TcpSocket>{};
  }

  std::vector<std::byte> buffer(kReceiveBuffer);
  std::vector<TcpSocket> sockets;
  while (true) {
    const ssize_t got = recv(destroyed_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return sockets;
      // The buffer overflowed and some announcements were dropped; those sockets
      // keep the counters of their last sample. The rest can still be read.
      if (errno == ENOBUFS || errno == EINTR) continue;
      return Error::from_errno(kDiagnostics, errno);
    }
    auto read = read_destroyed(std::span(buffer.data(), static_cast<std::size_t>(got)), sockets);
    if (!read) return read.error_value().prefixed(kDiagnostics);
  }
}

}  // namespace panelora::traffic
