#include "traffic/socket_ledger.hpp"

#include <algorithm>
#include <unordered_set>

namespace panelora::traffic {

std::size_t SocketLedger::process_index(long pid, const std::string& name) {
  if (const auto it = by_pid_.find(pid); it != by_pid_.end()) return it->second;
  processes_.push_back({pid, name, {}});
  by_pid_.emplace(pid, processes_.size() - 1);
  return processes_.size() - 1;
}

void SocketLedger::record(const std::vector<ProcessIdentity>& processes,
                          const std::vector<SocketCounters>& sockets) {
  std::unordered_map<long, const std::string*> names;
  for (const auto& process : processes) {
    names.emplace(process.pid, &process.name);
    process_index(process.pid, process.name);
  }

  std::unordered_set<std::uint64_t> seen;
  seen.reserve(sockets.size());
  for (const auto& socket : sockets) {
    // A socket shared by two processes (inherited, or passed over a Unix socket)
    // is counted once, for the process that held it when it was first seen.
    if (!seen.insert(socket.cookie).second) continue;
    auto [it, added] = open_.try_emplace(socket.cookie);
    OpenSocket& open = it->second;
    if (added) {
      const auto name = names.find(socket.pid);
      open.owner = process_index(socket.pid, name != names.end() ? *name->second : std::string());
    }
    // The kernel's counters only grow; keeping the larger value means a sample
    // that reads a stale figure cannot take bytes back.
    open.last.in = std::max(open.last.in, socket.bytes_in);
    open.last.out = std::max(open.last.out, socket.bytes_out);
  }

  for (auto it = open_.begin(); it != open_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    Totals& closed = processes_[it->second.owner].closed;
    closed.in += it->second.last.in;
    closed.out += it->second.last.out;
    it = open_.erase(it);
  }
}

std::vector<NetworkStats> SocketLedger::totals() const {
  std::vector<Totals> sums;
  sums.reserve(processes_.size());
  for (const auto& process : processes_) sums.push_back(process.closed);
  for (const auto& [cookie, open] : open_) {
    sums[open.owner].in += open.last.in;
    sums[open.owner].out += open.last.out;
  }
  std::vector<NetworkStats> rows;
  rows.reserve(processes_.size());
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    const auto& process = processes_[i];
    rows.push_back({process.name + "." + std::to_string(process.pid), sums[i].in, sums[i].out});
  }
  return rows;
}

}  // namespace panelora::traffic
