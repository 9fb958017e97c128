#include "traffic/kernel_sampler.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "util/log.hpp"

namespace panelora::traffic {
namespace {

constexpr std::string_view kFailed = "Failed to read traffic counters";
constexpr std::uint8_t kListenState = 10;  // TCP_LISTEN
// A socket that was created but not yet connected is in no dump, so its inode
// looks like something else until the next dump: dump every 15 samples (30 s).
constexpr std::uint64_t kDumpEvery = 15;
// Beyond this many sockets, one walk of the table is cheaper than the lookups.
constexpr std::size_t kMaxLookups = 64;

// An IPv4 address leaves the last twelve bytes zero, so one rule fits both
// families and the system's numbering of them does not matter here.
bool is_any_address(const Endpoint& endpoint) {
  return std::all_of(endpoint.address.begin(), endpoint.address.end(),
                     [](std::uint8_t byte) { return byte == 0; });
}

bool served_by(const Endpoint& endpoint, const Endpoint& listener) {
  return endpoint.family == listener.family && endpoint.port == listener.port &&
         (endpoint.address == listener.address || is_any_address(listener));
}

}  // namespace

std::optional<std::uint64_t> socket_inode(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!link.starts_with(kPrefix) || !link.ends_with(']')) return std::nullopt;
  const std::string_view digits = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
  std::uint64_t inode = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return inode;
}

std::optional<long> parent_pid(std::string_view stat) {
  // "pid (comm) state ppid ...": the name ends at the last ")".
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  // Skip " <state> ".
  if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
  rest.remove_prefix(3);
  long parent = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  return parent;
}

std::string program_name(std::string_view cmdline, std::string_view comm) {
  std::string_view first = cmdline.substr(0, cmdline.find('\0'));
  if (const auto slash = first.rfind('/'); slash != std::string_view::npos) {
    first.remove_prefix(slash + 1);
  }
  if (first.empty()) first = comm;
  while (first.ends_with('\n')) first.remove_suffix(1);
  return std::string(first);
}

std::vector<ProcessIdentity> program_processes(long root,
                                               const std::vector<KernelView::ProcessLink>& all,
                                               const std::function<std::string(long)>& name_of,
                                               std::string_view helper_prefix) {
  std::unordered_map<long, std::vector<long>> children;
  for (const auto& link : all) children[link.parent].push_back(link.pid);

  std::vector<long> descendants;
  std::vector<long> pending{root};
  std::unordered_set<long> visited{root};
  while (!pending.empty()) {
    const long pid = pending.back();
    pending.pop_back();
    const auto it = children.find(pid);
    if (it == children.end()) continue;
    for (const long child : it->second) {
      if (!visited.insert(child).second) continue;
      descendants.push_back(child);
      pending.push_back(child);
    }
  }
  std::sort(descendants.begin(), descendants.end());

  std::vector<ProcessIdentity> chosen{{root, name_of(root)}};
  for (const long pid : descendants) {
    std::string name = name_of(pid);
    if (name.starts_with(helper_prefix)) chosen.push_back({pid, std::move(name)});
  }
  return chosen;
}

bool is_internal(const TcpSocket& socket, const std::vector<Endpoint>& own_listeners) {
  return std::any_of(own_listeners.begin(), own_listeners.end(), [&](const Endpoint& listener) {
    return served_by(socket.local, listener) || served_by(socket.remote, listener);
  });
}

Result<TrafficSample> KernelTrafficSampler::sample() {
  auto result = sample_once();
  if (!result) return result.error_value().prefixed(kFailed);
  return result;
}

Result<std::vector<TcpSocket>> KernelTrafficSampler::held_tcp_sockets(
    const std::unordered_map<std::uint64_t, long>& holder) {
  std::vector<TcpSocket> listening;
  std::vector<TcpSocket> lookups;
  bool unknown = false;
  for (const auto& [inode, pid] : holder) {
    if (not_tcp_.contains(inode)) continue;
    const auto it = known_.find(inode);
    if (it == known_.end()) {
      unknown = true;
      break;
    }
    // A listening socket moves no bytes; only its address matters.
    (it->second.state == kListenState ? listening : lookups).push_back(it->second);
  }

  if (!unknown && lookups.size() <= kMaxLookups && ++samples_since_dump_ < kDumpEvery) {
    auto found = view_.lookup_tcp_sockets(lookups);
    if (!found) return found.error_value();
    auto sockets = std::move(found).value();
    sockets.insert(sockets.end(), listening.begin(), listening.end());
    return sockets;
  }

  auto dump = view_.tcp_sockets();
  if (!dump) return dump.error_value();
  samples_since_dump_ = 0;
  known_.clear();
  not_tcp_.clear();
  std::vector<TcpSocket> sockets;
  for (const auto& socket : dump.value()) {
    if (socket.inode == 0 || !holder.contains(socket.inode)) continue;
    known_.emplace(socket.inode, socket);
    sockets.push_back(socket);
  }
  for (const auto& [inode, pid] : holder) {
    if (!known_.contains(inode)) not_tcp_.insert(inode);
  }
  return sockets;
}

Result<TrafficSample> KernelTrafficSampler::sample_once() {
  auto links = view_.descendants(own_pid_);
  if (!links) return links.error_value();
  const auto processes = program_processes(
      own_pid_, links.value(), [this](long pid) { return view_.process_name(pid); },
      view_.helper_prefix());

  std::unordered_map<std::uint64_t, long> holder;
  for (const auto& process : processes) {
    auto inodes = view_.socket_inodes(process.pid);
    if (!inodes) {
      // A helper that cannot be read only leaves its own traffic out; the
      // program's own process not being readable means nothing can be read.
      if (process.pid == own_pid_) return inodes.error_value();
      continue;
    }
    for (const auto inode : inodes.value()) holder.try_emplace(inode, process.pid);
  }

  auto sockets = held_tcp_sockets(holder);
  if (!sockets) return sockets.error_value();

  std::vector<Endpoint> listeners;
  std::vector<const TcpSocket*> ours;
  for (const auto& socket : sockets.value()) {
    if (socket.inode == 0 || !holder.contains(socket.inode)) continue;
    if (socket.state == kListenState) {
      listeners.push_back(socket.local);
    } else {
      ours.push_back(&socket);
    }
  }

  std::vector<SocketCounters> counters;
  counters.reserve(ours.size());
  for (const TcpSocket* socket : ours) {
    if (is_internal(*socket, listeners)) continue;
    counters.push_back(
        {holder.at(socket->inode), socket->cookie, socket->bytes_received, socket->bytes_acked});
  }

  // Read after the dump, so a socket that closed since is announced here with
  // the bytes it moved after its last sample.
  std::vector<SocketCounters> finals;
  if (auto destroyed = view_.destroyed_tcp_sockets()) {
    finals.reserve(destroyed.value().size());
    for (const auto& socket : destroyed.value()) {
      finals.push_back({0, socket.cookie, socket.bytes_received, socket.bytes_acked});
    }
  } else if (!warned_destroyed_) {
    warned_destroyed_ = true;
    log::warning("the last bytes of closing connections are not counted: " + destroyed.error());
  }
  ledger_.record(processes, counters, finals);

  // The ledger lists processes in the order first seen, and the program's own
  // process leads every sample, so its row is the first.
  auto rows = ledger_.totals();
  TrafficSample sample;
  sample.own = rows.front();
  for (auto& row : rows) {
    if (row.bytes_in == 0 && row.bytes_out == 0) continue;
    sample.all.push_back(std::move(row));
  }
  return sample;
}

Result<nlohmann::json> answer_traffic_query(TrafficQuery query, ProcessRunner& processes, long pid,
                                            const std::function<Result<TrafficSample>()>* sample) {
  const bool all = query == TrafficQuery::kAllProcesses;
  // Where `nettop` exists it stays the source, as on the platforms that have it.
  if (!sample || processes.on_search_path("nettop")) {
    return all ? get_all_network_stats(processes) : get_network_stats(processes, pid);
  }
  auto taken = (*sample)();
  if (!taken) return taken.error_value();
  if (!all) return to_json(taken.value().own);
  auto list = nlohmann::json::array();
  for (const auto& row : taken.value().all) list.push_back(to_json(row));
  return list;
}

}  // namespace panelora::traffic
