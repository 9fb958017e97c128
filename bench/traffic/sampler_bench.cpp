// How much CPU one traffic sample costs, and what each way of reading the
// kernel's counters costs, side by side in one run: a dump per address family
// (the first version), one dump for both families, and lookups of known sockets
// (what the sampler does while the program holds no new socket).
//
// The process holds CONNECTIONS loopback connections to a peer in a child
// process, about what nine streams with their chats, pictures and API calls hold.
//
//   build/test/panelora_traffic_bench [iterations]
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/linux_kernel_view.hpp"
#include "platform/linux/sock_diag.hpp"
#include "traffic/kernel_sampler.hpp"

using namespace panelora::traffic;

namespace {

constexpr int kConnections = 40;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The first version's way: one dump request per address family.
std::size_t dump_per_family() {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  std::vector<std::byte> buffer(64 * 1024);
  std::vector<TcpSocket> sockets;
  std::uint32_t sequence = 0;
  for (const std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
    const auto request = dump_request(family, ++sequence);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
           sizeof(kernel));
    while (true) {
      const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
      if (got <= 0) break;
      auto progress =
          read_dump(std::span(buffer.data(), static_cast<std::size_t>(got)), sequence, sockets);
      if (!progress || progress.value() == DumpProgress::kDone) break;
    }
  }
  close(fd);
  return sockets.size();
}

double measure(int iterations, const std::function<std::size_t()>& step) {
  std::size_t sink = 0;
  const double start = thread_cpu_ms();
  for (int i = 0; i < iterations; ++i) sink += step();
  const double per_call = (thread_cpu_ms() - start) / iterations;
  if (sink == 0) std::fprintf(stderr, "warning: a step found nothing\n");
  return per_call;
}

// A negative size means a network namespace that shares the host's table.
std::string table_size() {
  std::ifstream in("/proc/sys/net/ipv4/tcp_ehash_entries");
  std::string entries;
  in >> entries;
  if (entries.empty()) return "an unknown number of";
  if (entries.front() == '-') return entries.substr(1) + " (shared with the host)";
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 500;

  // The peer: accepts the connections and keeps them open until we go.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listener, kConnections);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const pid_t peer = fork();
  if (peer == 0) {
    std::vector<int> accepted;
    for (int i = 0; i < kConnections; ++i) accepted.push_back(accept(listener, nullptr, nullptr));
    char byte;
    while (read(accepted.front(), &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(listener);
  std::vector<int> connections;
  for (int i = 0; i < kConnections; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const char hello[] = "GET / HTTP/1.1\r\n\r\n";
    write(fd, hello, sizeof(hello));
    connections.push_back(fd);
  }

  LinuxKernelView view;
  auto dumped = view.tcp_sockets();
  if (!dumped) {
    std::fprintf(stderr, "%s\n", dumped.error().c_str());
    return 1;
  }
  std::vector<TcpSocket> ours;
  for (const auto& socket : dumped.value()) {
    if (socket.remote.port == ntohs(address.sin_port) && socket.state != 10) ours.push_back(socket);
  }
  KernelTrafficSampler sampler(view, getpid());
  (void)sampler.sample();

  const double per_family = measure(iterations, dump_per_family);
  const double one_dump = measure(iterations, [&] { return view.tcp_sockets().value().size(); });
  const double lookups =
      measure(iterations, [&] { return view.lookup_tcp_sockets(ours).value().size(); });
  // Every fifteenth sample dumps; the rest look up.
  const double sample =
      measure(iterations, [&] { return sampler.sample().value().own.bytes_out + 1; });

  std::printf("| Reading | CPU per call |\n|---|---|\n");
  std::printf("| before: one dump per family (IPv4, IPv6) | %.3f ms |\n", per_family);
  std::printf("| after: one dump for both families | %.3f ms |\n", one_dump);
  std::printf("| after: lookups of the %zu known sockets | %.3f ms |\n", ours.size(), lookups);
  std::printf("| a whole sample of this process (steady state) | %.3f ms |\n", sample);
  std::printf(
      "\n%d iterations each; %d connections held; the kernel's connection table has %s slots.\n",
      iterations, kConnections, table_size().c_str());

  for (const int fd : connections) close(fd);
  waitpid(peer, nullptr, 0);
  return 0;
}
