#pragma once
// KernelView on Windows: processes from a Toolhelp snapshot, connections from
// GetExtendedTcpTable (with their owning process ids), counters from
// GetPerTcpConnectionEStats.
//
// Windows has no socket inodes: a connection's "inode" here is a hash of its
// family, addresses and ports, which name one connection while it lives. Windows
// also announces no closed connections, so what one moved between the last sample
// and its close is not counted (at most one poll's worth).
//
// Elevation: the per-connection counters are collected only after
// SetPerTcpConnectionEStats has switched them on for that connection, and only an
// administrator may do that. Without it the counters fail with an error that says
// so, and the traffic commands answer that error, as the Linux counters do when
// the kernel refuses them.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "traffic/kernel_sampler.hpp"

namespace panelora::traffic::windows {

// One row of the TCP tables with its owner.
struct OwnedTcpRow {
  TcpSocket socket;  // without counters
  long pid = 0;
};

// The connection's stand-in for an inode; never 0.
std::uint64_t connection_id(const TcpSocket& socket);

// Both TCP tables (IPv4 and IPv6) with owning process ids. States are given in
// Linux's numbering (TCP_ESTABLISHED 1, TCP_LISTEN 10, ...), as the core expects.
Result<std::vector<OwnedTcpRow>> owned_tcp_rows();

// The text of the error the counters fail with without elevation.
inline constexpr std::string_view kNeedsElevation =
    "per-connection byte counters need the program to run as administrator";

class WindowsKernelView final : public KernelView {
 public:
  Result<std::vector<ProcessLink>> descendants(long root) override;
  std::string process_name(long pid) override;
  Result<std::vector<std::uint64_t>> socket_inodes(long pid) override;
  // Counters only for the connections of the processes asked about through
  // socket_inodes since the last call: switching collection on for every
  // connection of the machine would cost the whole system.
  Result<std::vector<TcpSocket>> tcp_sockets() override;
  Result<std::vector<TcpSocket>> lookup_tcp_sockets(const std::vector<TcpSocket>& known) override;
  Result<std::vector<TcpSocket>> destroyed_tcp_sockets() override {
    return std::vector<TcpSocket>{};
  }
  std::string_view helper_prefix() const override { return "msedgewebview2"; }

 private:
  Result<std::vector<TcpSocket>> counted(const std::unordered_set<std::uint64_t>* only);

  std::unordered_set<long> asked_;
};

}  // namespace panelora::traffic::windows
