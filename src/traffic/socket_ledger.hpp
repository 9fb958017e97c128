#pragma once
// Cumulative traffic per process from samples of per-socket counters.
//
// The kernel only counts bytes per socket, and a socket's counters go away with
// it. The ledger remembers each socket's last counters, so that when a socket is
// gone at the next sample its bytes stay in its process's total: totals never go
// backwards. Bytes a socket moves after its last sample and before it closes, and
// sockets that open and close between two samples, are not seen.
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
  // Takes one sample: the program's processes now, and the counters of every
  // socket they hold now. A socket of an earlier sample that is missing has closed.
  void record(const std::vector<ProcessIdentity>& processes,
              const std::vector<SocketCounters>& sockets);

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
  };

  std::size_t process_index(long pid, const std::string& name);

  std::vector<Process> processes_;
  std::unordered_map<long, std::size_t> by_pid_;
  std::unordered_map<std::uint64_t, OpenSocket> open_;
};

}  // namespace panelora::traffic
