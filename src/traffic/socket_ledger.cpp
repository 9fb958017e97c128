#include "traffic/socket_ledger.hpp"

#include <algorithm>
#include <unordered_set>

namespace panelora::traffic {
namespace {

// How long a closed socket waits for the kernel to announce its end: 64 samples
// of 2 s outlast the kernel's 60 s limit for a half-closed connection.
constexpr std::uint64_t kClosingSamples = 64;

}  // namespace

std::size_t SocketLedger::process_index(long pid, const std::string& name) {
  if (const auto it = by_pid_.find(pid); it != by_pid_.end()) return it->second;
  processes_.push_back({pid, name, {}});
  by_pid_.emplace(pid, processes_.size() - 1);
  return processes_.size() - 1;
}

void SocketLedger::record(const std::vector<ProcessIdentity>& processes,
                          const std::vector<SocketCounters>& sockets,
                          const std::vector<SocketCounters>& destroyed) {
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

  ++samples_;
  for (const auto& socket : destroyed) {
    if (const auto it = open_.find(socket.cookie); it != open_.end()) {
      it->second.last.in = std::max(it->second.last.in, socket.bytes_in);
      it->second.last.out = std::max(it->second.last.out, socket.bytes_out);
      it->second.ended = true;
    } else if (const auto gone = closing_.find(socket.cookie); gone != closing_.end()) {
      // Only what it moved since its last sample is new.
      Totals& closed = processes_[gone->second.owner].closed;
      closed.in += socket.bytes_in - std::min(socket.bytes_in, gone->second.last.in);
      closed.out += socket.bytes_out - std::min(socket.bytes_out, gone->second.last.out);
      closing_.erase(gone);
    }
  }

  for (auto it = open_.begin(); it != open_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    const OpenSocket& open = it->second;
    Totals& closed = processes_[open.owner].closed;
    closed.in += open.last.in;
    closed.out += open.last.out;
    if (!open.ended) closing_[it->first] = {open.owner, open.last, samples_};
    it = open_.erase(it);
  }

  std::erase_if(closing_, [this](const auto& entry) {
    return samples_ - entry.second.since > kClosingSamples;
  });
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
