#pragma once
// Traffic of the program from the kernel's own per-socket counters, for systems
// without `nettop`: the program's process and its web engine helper processes,
// their TCP sockets, and a ledger that turns socket counters into per-process
// totals since the program started.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "traffic/nettop.hpp"
#include "traffic/socket_ledger.hpp"
#include "traffic/tcp_socket.hpp"
#include "util/result.hpp"

namespace panelora::traffic {

// What the operating system shows of processes and sockets. The Linux
// implementation reads /proc and asks the kernel over netlink
// (linux_kernel_view.hpp); tests put in their own.
class KernelView {
 public:
  struct ProcessLink {
    long pid = 0;
    long parent = 0;
  };

  virtual ~KernelView() = default;
  // The descendants of a process, each with its parent.
  virtual Result<std::vector<ProcessLink>> descendants(long root) = 0;
  // The program's name without a path; empty when the process has gone.
  virtual std::string process_name(long pid) = 0;
  // Inodes of the sockets the process holds; empty when the process has gone.
  virtual Result<std::vector<std::uint64_t>> socket_inodes(long pid) = 0;
  // Every TCP socket (IPv4 and IPv6) with its counters.
  virtual Result<std::vector<TcpSocket>> tcp_sockets() = 0;
  // The current counters of sockets found by an earlier call, looked up one by
  // one; those that have gone are left out.
  virtual Result<std::vector<TcpSocket>> lookup_tcp_sockets(
      const std::vector<TcpSocket>& known) = 0;
  // TCP sockets the kernel destroyed since the last call, with their final
  // counters. The first call starts listening and answers none.
  virtual Result<std::vector<TcpSocket>> destroyed_tcp_sockets() = 0;
  // How the names of the web engine's helper processes begin on this system.
  virtual std::string_view helper_prefix() const { return "WebKit"; }
};

// The socket inode in a /proc/<pid>/fd link text "socket:[12345]".
std::optional<std::uint64_t> socket_inode(std::string_view link);

// The parent pid in the text of /proc/<pid>/stat. The command name in it is in
// parentheses and may itself hold spaces and parentheses.
std::optional<long> parent_pid(std::string_view stat);

// A program's name from its command line (NUL-separated) without the path; the
// kernel's short name when the command line is empty.
std::string program_name(std::string_view cmdline, std::string_view comm);

// The program's own process first, then those of its descendants whose name begins
// with `helper_prefix` (the web engine's network and web processes, also when a
// sandbox launcher sits between them and the program), in pid order.
std::vector<ProcessIdentity> program_processes(long root,
                                               const std::vector<KernelView::ProcessLink>& all,
                                               const std::function<std::string(long)>& name_of,
                                               std::string_view helper_prefix = "WebKit");

// True for a connection between two of the program's own processes: one end is a
// listening socket the program holds (its UI server). Such traffic never leaves
// the machine and is not a download.
bool is_internal(const TcpSocket& socket, const std::vector<Endpoint>& own_listeners);

struct TrafficSample {
  std::vector<NetworkStats> all;  // processes with any traffic, own process first
  NetworkStats own;               // the program's own process, also when it moved nothing
};

// The two traffic commands.
enum class TrafficQuery { kAllProcesses, kOwnProcess };

// Answers one traffic command, blocking: `nettop` where it is on the search path
// (looked up on every call), otherwise the kernel's counters through `sample`
// (absent where the platform has none). The command's JSON value or error text.
Result<nlohmann::json> answer_traffic_query(TrafficQuery query, ProcessRunner& processes, long pid,
                                            const std::function<Result<TrafficSample>()>* sample);

// Answers the traffic commands away from the UI thread. `done` runs on the UI
// thread, once per call; calls of one command are answered in the order they were
// made, and a call made while another of the same command still waits to start
// shares that one's answer, so polls that come faster than answers never pile up.
class TrafficCounters {
 public:
  virtual ~TrafficCounters() = default;
  virtual void answer(TrafficQuery query, std::function<void(Result<nlohmann::json>)> done) = 0;
};

// Samples the program's traffic. Keeps the ledger between calls, so one sampler
// must be used from one thread at a time.
//
// A dump of all TCP sockets makes the kernel walk its whole connection table,
// which is large on a machine with much memory, whatever few sockets it holds.
// So the sampler dumps only when the program holds a socket it has not seen
// before (and now and then, to notice sockets that were not yet connected), and
// otherwise looks up the sockets it knows one by one.
class KernelTrafficSampler {
 public:
  KernelTrafficSampler(KernelView& view, long own_pid) : view_(view), own_pid_(own_pid) {}

  // Fails with "Failed to read traffic counters: <reason>".
  Result<TrafficSample> sample();

 private:
  Result<TrafficSample> sample_once();
  // The TCP sockets among the held inodes, from a dump or by lookups.
  Result<std::vector<TcpSocket>> held_tcp_sockets(
      const std::unordered_map<std::uint64_t, long>& holder);

  KernelView& view_;
  long own_pid_;
  SocketLedger ledger_;
  bool warned_destroyed_ = false;
  // What the last dump showed of the held inodes: their TCP sockets, and the
  // inodes that were something else (Unix sockets, UDP).
  std::unordered_map<std::uint64_t, TcpSocket> known_;
  std::unordered_set<std::uint64_t> not_tcp_;
  std::uint64_t samples_since_dump_ = 0;
};

}  // namespace panelora::traffic
