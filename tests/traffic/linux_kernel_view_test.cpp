// The kernel's real counters for real loopback connections opened here.
#include "platform/linux/linux_kernel_view.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "print.hpp"

namespace panelora::traffic {
namespace {

constexpr std::size_t kSent = 300'000;
constexpr std::size_t kReceived = 200'000;
// Sent between samples that hold no new socket (the sampler looks the known
// sockets up instead of dumping them all).
constexpr std::size_t kMiddle = 80'000;
// Sent after the last sample before the connection closes.
constexpr std::size_t kLate = 50'000;
// SYN and FIN take one sequence number each, which the counters include; allow a
// little more.
constexpr std::uint64_t kOverhead = 64;

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

Address loopback(int family, std::uint16_t port) {
  Address a;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = in6addr_loopback;
    a.length = sizeof(sockaddr_in6);
  }
  return a;
}

// A listening socket on loopback; its port, or -1 when the family has no loopback here.
int listen_on_loopback(int family, std::uint16_t& port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  Address a = loopback(family, 0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a.storage), a.length) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  getsockname(fd, reinterpret_cast<sockaddr*>(&a.storage), &a.length);
  port = ntohs(a.storage.ss_family == AF_INET
                   ? reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port
                   : reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port);
  return fd;
}

bool send_all(int fd, std::size_t count) {
  char chunk[16384];
  std::memset(chunk, 'x', sizeof(chunk));
  while (count > 0) {
    const ssize_t sent = write(fd, chunk, std::min(count, sizeof(chunk)));
    if (sent <= 0) return false;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool receive_all(int fd, std::size_t count) {
  char chunk[16384];
  while (count > 0) {
    const ssize_t got = read(fd, chunk, std::min(count, sizeof(chunk)));
    if (got <= 0) return false;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

int connect_to(int family, std::uint16_t port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Address a = loopback(family, port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a.storage), a.length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A peer in a child process, so that its sockets are not the test's own: it takes
// kSent bytes, answers kReceived bytes and reads the rest until the close.
pid_t start_peer(int listener) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int connection = accept(listener, nullptr, nullptr);
    const bool ok =
        connection >= 0 && receive_all(connection, kSent) && send_all(connection, kReceived);
    char rest[16384];
    while (ok && read(connection, rest, sizeof(rest)) > 0) {
    }
    _exit(ok ? 0 : 1);
  }
  return pid;
}

TEST(LinuxKernelView, CountsTheBytesOfTheProcesssOwnConnections) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    std::uint16_t port = 0;
    const int listener = listen_on_loopback(family, port);
    if (listener < 0) {
      ASSERT_EQ(family, AF_INET6) << "no IPv4 loopback";
      std::cout << "no IPv6 loopback here; IPv6 not tested\n";
      continue;
    }

    LinuxKernelView view;
    KernelTrafficSampler sampler(view, getpid());
    auto before = sampler.sample();
    if (!before && before.error().find("socket diagnostics unavailable") != std::string::npos) {
      close(listener);
      GTEST_SKIP() << before.error();
    }
    ASSERT_TRUE(before.ok()) << before.error();

    const pid_t peer = start_peer(listener);
    ASSERT_GT(peer, 0);
    close(listener);  // the child's listener now; ours would make the connection internal
    const int client = connect_to(family, port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(send_all(client, kSent));
    // The peer answers only after it read everything, so all we sent is acknowledged.
    ASSERT_TRUE(receive_all(client, kReceived));

    // Bytes between two of the process's own sockets never left it: not counted.
    std::uint16_t own_port = 0;
    const int own_listener = listen_on_loopback(family, own_port);
    const int own_client = connect_to(family, own_port);
    const int own_server = accept(own_listener, nullptr, nullptr);
    ASSERT_TRUE(send_all(own_client, 100'000));
    ASSERT_TRUE(receive_all(own_server, 100'000));

    auto during = sampler.sample();
    ASSERT_TRUE(during.ok()) << during.error();
    const auto& own = during.value().own;
    EXPECT_TRUE(own.process_name.ends_with("." + std::to_string(getpid()))) << own.process_name;
    const std::uint64_t in = own.bytes_in - before.value().own.bytes_in;
    const std::uint64_t out = own.bytes_out - before.value().own.bytes_out;
    EXPECT_GE(in, kReceived);
    EXPECT_LE(in, kReceived + kOverhead);
    EXPECT_GE(out, kSent);
    EXPECT_LE(out, kSent + kOverhead);
    ASSERT_EQ(during.value().all.size(), 1u);
    EXPECT_EQ(during.value().all[0], own);

    // Sockets the sampler already knows are looked up, and their counters grow.
    ASSERT_TRUE(send_all(client, kMiddle));
    NetworkStats looked_up;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto next = sampler.sample();
      ASSERT_TRUE(next.ok()) << next.error();
      looked_up = next.value().own;
      if (looked_up.bytes_out >= own.bytes_out + kMiddle) break;
      usleep(20'000);
    }
    EXPECT_GE(looked_up.bytes_out, own.bytes_out + kMiddle);
    EXPECT_LE(looked_up.bytes_out, own.bytes_out + kMiddle + kOverhead);

    // Bytes sent after the last sample, just before the close, are in the
    // kernel's announcement of the socket's end; the closing handshake adds at
    // most the overhead.
    ASSERT_TRUE(send_all(client, kLate));
    for (const int fd : {client, own_listener, own_client, own_server}) close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(peer, &status, 0), peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the peer failed";
    // The kernel announces from a work queue, a moment after the socket ends.
    NetworkStats closed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto after = sampler.sample();
      ASSERT_TRUE(after.ok()) << after.error();
      closed = after.value().own;
      ASSERT_GE(closed.bytes_in, own.bytes_in) << "the total went backwards";
      ASSERT_GE(closed.bytes_out, own.bytes_out) << "the total went backwards";
      if (closed.bytes_out >= looked_up.bytes_out + kLate) break;
      usleep(20'000);
    }
    const auto& start = before.value().own;
    EXPECT_GE(closed.bytes_out - start.bytes_out, kSent + kMiddle + kLate);
    EXPECT_LE(closed.bytes_out - start.bytes_out, kSent + kMiddle + kLate + kOverhead);
    EXPECT_LE(closed.bytes_in - start.bytes_in, kReceived + kOverhead);
  }
}

TEST(LinuxKernelView, FindsWebKitProcessesBelowALauncher) {
  // A launcher (a shell standing in for the sandbox launcher) whose child calls
  // itself WebKitWebProcess, as the web engine's processes are named.
  const pid_t launcher = fork();
  if (launcher == 0) {
    setpgid(0, 0);  // a group of its own, so that the test can end both processes
    execlp("bash", "bash", "-c", "(exec -a WebKitWebProcess sleep 10) & wait", nullptr);
    _exit(127);
  }
  ASSERT_GT(launcher, 0);
  setpgid(launcher, launcher);
  LinuxKernelView view;
  std::vector<ProcessIdentity> chosen;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto links = view.descendants(getpid());
    ASSERT_TRUE(links.ok()) << links.error();
    chosen = program_processes(getpid(), links.value(),
                               [&](long pid) { return view.process_name(pid); });
    if (chosen.size() > 1) break;
    usleep(20'000);
  }
  kill(-launcher, SIGTERM);
  waitpid(launcher, nullptr, 0);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].pid, getpid());
  EXPECT_EQ(chosen[1].name, "WebKitWebProcess");
  EXPECT_NE(chosen[1].pid, launcher);
}

}  // namespace
}  // namespace panelora::traffic
