/*
 * Checks the rules that turn per-socket kernel counters into traffic per process, using fixed
 * texts and a fake kernel. The first tests feed the helper functions: parsing of /proc texts,
 * choice of the program's processes and recognition of internal connections. The later ones run
 * KernelTrafficSampler against FakeKernel, whose public fields a test edits between samples to
 * play sockets that open, grow and close. One sampler is kept through such a sequence because its
 * totals and known sockets carry over, so the order of edits and samples matters.
 */
#include "traffic/kernel_sampler.hpp"

#include <gtest/gtest.h>
// Also built for Windows: the sampler's rules do not depend on the system.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <map>
#include <set>
#include <utility>

#include "print.hpp"

namespace panelora::traffic {
namespace {

TEST(KernelSampler, ReadsProcTexts) {
  EXPECT_EQ(socket_inode("socket:[12345]"), 12345u);
  // The largest 64-bit value must still parse; one more digit of range is not needed, but a
  // narrower type would fail here.
  EXPECT_EQ(socket_inode("socket:[18446744073709551615]"), 18446744073709551615u);
  for (const char* link : {"pipe:[12345]", "socket:[]", "socket:[12a]", "socket:[12345",
                           "/dev/null", "anon_inode:[eventfd]", "socket:[-1]"}) {
    EXPECT_EQ(socket_inode(link), std::nullopt) << link;
  }

  EXPECT_EQ(parent_pid("4711 (panelora) S 4700 4711 4700 0 -1"), 4700);
  // The command name may hold spaces and parentheses; only the last ")" ends it.
  EXPECT_EQ(parent_pid("52 (a) b (c) R 1 52 52"), 1);
  // In turn: no text, no closing parenthesis, nothing after the state letter, and a parent field
  // that is not a number.
  for (const char* stat : {"", "4711 (panelora", "4711 (panelora) S", "4711 (x) S x 1"}) {
    EXPECT_EQ(parent_pid(stat), std::nullopt) << stat;
  }

  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL bytes that separate the arguments; a plain C string would end at
  // the first. An octal escape takes at most three digits, so \0002 is a NUL followed by the
  // argument "2", and \00016 a NUL followed by "16".
  EXPECT_EQ(program_name("/usr/lib/webkitgtk-6.0/WebKitNetworkProcess\0002\00016\0"sv, ""),
            "WebKitNetworkProcess");
  EXPECT_EQ(program_name("./build/test/panelora\0"sv, "panelora"), "panelora");
  // With no command line the second text is used, minus its line feed. Linux cuts that name to 15
  // characters, hence the missing last "s".
  EXPECT_EQ(program_name("", "WebKitWebProces\n"), "WebKitWebProces");
}

TEST(KernelSampler, TakesTheProgramAndItsWebKitDescendants) {
  // 100 is the program; 101 the network process; 102 -> 103 -> 104 a sandboxed web
  // process; 105 a D-Bus proxy; 200 a web process of another program.
  const std::vector<KernelView::ProcessLink> links = {
      {1, 0},     {100, 1}, {104, 103}, {101, 100}, {102, 100}, {103, 102},
      {105, 100}, {200, 1}, {201, 200}, {300, 301}, {301, 300}};
  const std::map<long, std::string> names = {
      {100, "panelora"},        {101, "WebKitNetworkProcess"}, {102, "bwrap"},
      {103, "bwrap"},           {104, "WebKitWebProcess"},     {105, "xdg-dbus-proxy"},
      {200, "other"},           {201, "WebKitWebProcess"},     {300, "WebKitWebProcess"},
      {301, "WebKitWebProcess"}};
  // Pid 1 has a link but no name here, so the lookup must answer with an empty string; at() alone
  // would throw.
  const auto name_of = [&](long pid) { return names.count(pid) ? names.at(pid) : std::string(); };

  // The walk has to pass through 102 and 103 to reach 104, yet leave both out of the result. 104
  // is also listed before its parent 103, so links cannot be relied on to come parents first. 201
  // has a matching name but descends from 200, not 100.
  const auto chosen = program_processes(100, links, name_of);
  std::vector<std::pair<long, std::string>> got;
  for (const auto& p : chosen) got.emplace_back(p.pid, p.name);
  EXPECT_EQ(got, (std::vector<std::pair<long, std::string>>{
                     {100, "panelora"}, {101, "WebKitNetworkProcess"}, {104, "WebKitWebProcess"}}));

  // A pid cycle (parents read at different moments) does not loop for ever.
  EXPECT_EQ(program_processes(300, links, name_of).size(), 2u);
}

// inet_pton fills the address in network byte order, while the port stays a plain host-order
// number.
Endpoint v4(const char* address, std::uint16_t port) {
  Endpoint e;
  e.family = AF_INET;
  inet_pton(AF_INET, address, e.address.data());
  e.port = port;
  return e;
}

Endpoint v6(const char* address, std::uint16_t port) {
  Endpoint e;
  e.family = AF_INET6;
  inet_pton(AF_INET6, address, e.address.data());
  e.port = port;
  return e;
}

TEST(KernelSampler, ConnectionsToTheProgramsOwnListenersAreInternal) {
  const std::vector<Endpoint> listeners = {v4("127.0.0.1", 1420), v6("::1", 1420),
                                           v4("0.0.0.0", 5000)};
  const struct {
    const char* name;
    Endpoint local;
    Endpoint remote;
    bool internal;
  } cases[] = {
      {"the web view's connection to the UI server", v4("127.0.0.1", 40000), v4("127.0.0.1", 1420),
       true},
      {"the UI server's side of it", v4("127.0.0.1", 1420), v4("127.0.0.1", 40000), true},
      {"the same over IPv6", v6("::1", 40001), v6("::1", 1420), true},
      {"a wildcard listener serves any address", v4("10.0.0.2", 5000), v4("10.0.0.9", 3333), true},
      {"a simulator on loopback is not the program", v4("127.0.0.1", 40002), v4("127.0.0.1", 17420),
       false},
      {"the same port on another address", v4("127.0.0.1", 40003), v4("127.0.0.2", 1420), false},
      {"an IPv6 peer on the IPv4 listener's port", v6("::1", 40004), v6("::2", 1420), false},
      {"a remote server", v4("192.168.1.5", 50000), v4("151.101.1.1", 443), false},
  };
  for (const auto& c : cases) {
    TcpSocket socket;
    socket.local = c.local;
    socket.remote = c.remote;
    EXPECT_EQ(is_internal(socket, listeners), c.internal) << c.name;
  }
}

// Answers from its fields at the moment of each call, so an edit shows up in the next sample. The
// counters dumps and lookups reveal which way the sampler fetched its sockets.
class FakeKernel final : public KernelView {
 public:
  Result<std::vector<ProcessLink>> descendants(long) override {
    if (!processes_error.empty()) return Error{processes_error};
    return links;
  }
  std::string process_name(long pid) override { return names.count(pid) ? names[pid] : ""; }
  Result<std::vector<std::uint64_t>> socket_inodes(long pid) override {
    if (unreadable.count(pid))
      return Error{"/proc/" + std::to_string(pid) + "/fd: Permission denied"};
    return inodes[pid];
  }
  Result<std::vector<TcpSocket>> tcp_sockets() override {
    // Counted before the error check, so a refused dump is counted too.
    ++dumps;
    if (!sockets_error.empty()) return Error{sockets_error};
    return sockets;
  }
  // As the kernel does: the socket with that cookie, if it still exists.
  Result<std::vector<TcpSocket>> lookup_tcp_sockets(const std::vector<TcpSocket>& known) override {
    // Adds the number of sockets asked for, not the number of calls.
    lookups += known.size();
    if (!sockets_error.empty()) return Error{sockets_error};
    std::vector<TcpSocket> found;
    for (const auto& k : known) {
      for (const auto& s : sockets) {
        // Returns the current entry rather than the caller's copy, which is how grown counters
        // reach the sampler. A cookie without a match is left out and is no error.
        if (s.cookie == k.cookie) found.push_back(s);
      }
    }
    return found;
  }
  Result<std::vector<TcpSocket>> destroyed_tcp_sockets() override {
    if (!destroyed_error.empty()) return Error{destroyed_error};
    // Hands over each announcement once and leaves the list empty, so later samples do not receive
    // it again.
    return std::exchange(destroyed, {});
  }

  // Each link is a pid followed by its parent: 12 and 13 are children of 10, the pid the samplers
  // are built with.
  std::vector<ProcessLink> links = {{10, 1}, {12, 10}, {13, 10}};
  std::map<long, std::string> names = {
      {10, "panelora"}, {12, "WebKitNetworkProcess"}, {13, "WebKitWebProcess"}};
  std::map<long, std::vector<std::uint64_t>> inodes;
  std::set<long> unreadable;
  std::vector<TcpSocket> sockets;
  std::vector<TcpSocket> destroyed;
  int dumps = 0;
  std::size_t lookups = 0;
  std::string processes_error;
  std::string sockets_error;
  std::string destroyed_error;
};

// The inode ties an open socket to the process holding it; the cookie identifies the same socket
// across samples, even once it is closed and its inode is 0. The in and out arguments become
// bytes_received and bytes_acked.
TcpSocket tcp(std::uint64_t inode, std::uint64_t cookie, Endpoint local, Endpoint remote,
              std::uint64_t in, std::uint64_t out, std::uint8_t state = 1) {
  TcpSocket s;
  s.inode = inode;
  s.cookie = cookie;
  s.state = state;
  s.local = local;
  s.remote = remote;
  s.bytes_received = in;
  s.bytes_acked = out;
  return s;
}

TEST(KernelSampler, CountsTheProgramsOutsideTrafficPerProcess) {
  FakeKernel kernel;
  const auto server = v4("127.0.0.1", 1420);
  const auto sim = v4("127.0.0.1", 17420);
  kernel.inodes = {{10, {1, 2}}, {12, {3, 4, 5}}, {13, {}}};
  kernel.sockets = {
      tcp(1, 101, server, v4("0.0.0.0", 0), 0, 0, /*LISTEN*/ 10),
      tcp(2, 102, server, v4("127.0.0.1", 40000), 400, 900000),  // the UI server answering
      tcp(3, 103, v4("127.0.0.1", 40000), server, 900000, 400),  // the web view loading the page
      tcp(4, 104, v4("127.0.0.1", 40001), sim, 5000, 700),
      tcp(5, 105, v6("::1", 40002), v6("::1", 17420), 2000, 300),
      tcp(9, 109, v4("127.0.0.1", 40003), sim, 777777, 7),  // another program's socket
      tcp(0, 110, v4("127.0.0.1", 40004), sim, 888888, 8),  // closed, held by no one
  };
  // Inodes 1 to 3 are the listener and the two ends of an internal connection, and 9 and 0 belong
  // to no process of the program. That leaves inodes 4 and 5, both held by process 12: 5000 + 2000
  // in and 700 + 300 out.
  KernelTrafficSampler sampler(kernel, 10);
  auto first = sampler.sample();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value().all,
            (std::vector<NetworkStats>{{"WebKitNetworkProcess.12", 7000, 1000}}));
  // The program's own row is reported even at zero, although all leaves out processes without
  // traffic.
  EXPECT_EQ(first.value().own, (NetworkStats{"panelora.10", 0, 0}));

  // The IPv6 connection closed after moving 500 more bytes in, as the kernel
  // announces; a new one opened. The announcement of the UI server's connection
  // and of a stranger's socket change nothing.
  kernel.inodes[12] = {3, 4, 6};
  // Index 4 was the socket with inode 5; replacing it removes that socket and adds inode 6 in one
  // step.
  kernel.sockets[4] = tcp(6, 106, v6("::1", 40005), v6("::1", 17420), 100, 10);
  kernel.sockets[3].bytes_received = 6000;
  // The announced counters are final totals, not increments. Cookie 105 was last seen at 2000 in,
  // so 2500 adds 500, and its unchanged 300 out adds nothing.
  kernel.destroyed = {tcp(0, 105, v6("::1", 40002), v6("::1", 17420), 2500, 300),
                      tcp(0, 102, server, v4("127.0.0.1", 40000), 500, 990000),
                      tcp(0, 109, v4("127.0.0.1", 40003), sim, 999999, 9)};
  auto second = sampler.sample();
  ASSERT_TRUE(second.ok()) << second.error();
  // In: 6000 from inode 4, 2500 from the closed socket and 100 from the new one. Out: 700 + 300 +
  // 10.
  EXPECT_EQ(second.value().all,
            (std::vector<NetworkStats>{{"WebKitNetworkProcess.12", 8600, 1010}}));
  EXPECT_EQ(second.value().own, (NetworkStats{"panelora.10", 0, 0}));
}

TEST(KernelSampler, WalksTheKernelsTableOnlyForNewSocketsAndNowAndThen) {
  FakeKernel kernel;
  const auto sim = v4("127.0.0.1", 17420);
  // Inode 7 is a Unix socket: in no dump, and no reason to dump again.
  kernel.inodes = {{10, {7}}, {12, {3}}, {13, {}}};
  kernel.sockets = {tcp(3, 103, v4("127.0.0.1", 40000), sim, 100, 10)};
  KernelTrafficSampler sampler(kernel, 10);
  // Reads the first row, so it needs a process with counted traffic; at(0) throws if there is
  // none. A failed sample is recorded and gives 0, letting the test go on.
  const auto total_in = [&] {
    auto sample = sampler.sample();
    EXPECT_TRUE(sample.ok()) << sample.error();
    return sample ? sample.value().all.at(0).bytes_in : 0;
  };

  EXPECT_EQ(total_in(), 100u);
  EXPECT_EQ(kernel.dumps, 1);
  kernel.sockets[0].bytes_received = 300;
  EXPECT_EQ(total_in(), 300u);
  EXPECT_EQ(kernel.dumps, 1) << "the same sockets were looked up, not dumped";
  // Only inode 3 is asked for; inode 7 never matched a TCP socket.
  EXPECT_EQ(kernel.lookups, 1u);

  // A new connection: a dump finds it.
  kernel.inodes[12] = {3, 4};
  kernel.sockets.push_back(tcp(4, 104, v4("127.0.0.1", 40001), sim, 50, 5));
  EXPECT_EQ(total_in(), 350u);
  EXPECT_EQ(kernel.dumps, 2);

  // A socket that closed is simply not found by its lookup.
  kernel.inodes[12] = {4};
  // After the erase, index 0 is the socket with inode 4.
  kernel.sockets.erase(kernel.sockets.begin());
  kernel.sockets[0].bytes_received = 70;
  // The vanished socket keeps its last count: 300 from it plus 70 from the one still open.
  // Dropping it would make the total go backwards.
  EXPECT_EQ(total_in(), 370u);
  EXPECT_EQ(kernel.dumps, 2);

  // Every fifteenth sample dumps anyway, for sockets not connected at the last dump.
  for (int i = 0; i < 15; ++i) total_in();
  // The last dump came with the third sample and the loop covers the fifth to the nineteenth, so
  // exactly one periodic dump falls within it.
  EXPECT_EQ(kernel.dumps, 3);
}

TEST(KernelSampler, FailuresNameTheReason) {
  const struct {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*setup)(FakeKernel&);
    const char* error;  // empty: the sample succeeds
  } cases[] = {
      {"netlink refused",
       [](FakeKernel& k) {
         k.sockets_error = "socket diagnostics unavailable: Operation not permitted";
       },
       "Failed to read traffic counters: socket diagnostics unavailable: Operation not permitted"},
      {"no /proc", [](FakeKernel& k) { k.processes_error = "/proc: No such file or directory"; },
       "Failed to read traffic counters: /proc: No such file or directory"},
      {"own sockets unreadable", [](FakeKernel& k) { k.unreadable = {10}; },
       "Failed to read traffic counters: /proc/10/fd: Permission denied"},
      {"a helper's sockets unreadable only leave its traffic out",
       [](FakeKernel& k) { k.unreadable = {12}; }, ""},
      {"no announcements of destroyed sockets",
       [](FakeKernel& k) {
         k.destroyed_error = "socket diagnostics: Operation not permitted";
         // Without this, process 12 would report its 50 and 5 bytes, and the shared check for an
         // empty list would fail.
         k.inodes[12] = {};
       },
       ""},
  };
  for (const auto& c : cases) {
    FakeKernel kernel;
    kernel.inodes = {{10, {}}, {12, {3}}, {13, {}}};
    kernel.sockets = {tcp(3, 103, v4("127.0.0.1", 40000), v4("127.0.0.1", 17420), 50, 5)};
    // Runs after the defaults are filled in, so a case can override them, and before the first
    // sample, which would otherwise miss the failure.
    c.setup(kernel);
    KernelTrafficSampler sampler(kernel, 10);
    auto result = sampler.sample();
    if (*c.error) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
      EXPECT_TRUE(result.value().all.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace panelora::traffic
