#pragma once
// Cumulative traffic per process from samples of per-socket counters.
//
// The kernel only counts bytes per socket, and a socket's counters go away with
// it. The ledger remembers each socket's last counters, so that when a socket is
// gone at the next sample its bytes stay in its process's total: totals never go
// backwards. The kernel's announcement of a destroyed socket adds what it moved
// after its last sample. Sockets that open and close between two samples are
// never seen and not counted.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "traffic/nettop.hpp"

namespace panelora::traffic {

struct ProcessIdentity {
  long pid = 0;
  std::string name;  // the program's name, without a path
};

// One socket's counters at the time of a sample.
struct SocketCounters {
  long pid = 0;              // the process that holds it
  std::uint64_t cookie = 0;  // the kernel's unique id for the socket
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
};

class SocketLedger {
 public:
  // Takes one sample: the program's processes now, the counters of every socket
  // they hold now, and the final counters of sockets destroyed since the last
  // sample (of any process: those the ledger never saw are passed over, and their
  // pid is not looked at). A socket of an earlier sample that is missing has closed.
  void record(const std::vector<ProcessIdentity>& processes,
              const std::vector<SocketCounters>& sockets,
              const std::vector<SocketCounters>& destroyed = {});

  // One record per process ever sampled, in the order they were first seen, named
  // "<name>.<pid>", with everything its sockets moved since the first sample.
  std::vector<NetworkStats> totals() const;

 private:
  struct Totals {
    std::uint64_t in = 0;
    std::uint64_t out = 0;
  };
  struct Process {
    long pid = 0;
    std::string name;
    Totals closed;  // bytes of its sockets that have gone away
  };
  struct OpenSocket {
    std::size_t owner = 0;  // index into processes_
    Totals last;
    bool ended = false;  // the kernel announced its final counters
  };
  // A socket gone from the samples whose destruction the kernel has not announced
  // yet: after close() it may still send and receive until its last FIN is acknowledged.
  struct ClosingSocket {
    std::size_t owner = 0;
    Totals last;              // already in the owner's closed totals
    std::uint64_t since = 0;  // the sample it went missing in
  };

  std::size_t process_index(long pid, const std::string& name);

  std::vector<Process> processes_;
  std::unordered_map<long, std::size_t> by_pid_;
  std::unordered_map<std::uint64_t, OpenSocket> open_;
  std::unordered_map<std::uint64_t, ClosingSocket> closing_;
  std::uint64_t samples_ = 0;
};

}  // namespace panelora::traffic
