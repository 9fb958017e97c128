/*
 * Finds the TCP connections that belong to a process tree and reads how many bytes each has moved.
 * descendants gives the processes, socket_inodes notes a process in asked_ and returns its
 * connection ids, and tcp_sockets then reads counters for the noted processes and empties the set;
 * lookup_tcp_sockets goes by ids and leaves the set alone. The last three take a fresh copy of the
 * system's tables through owned_tcp_rows, so a connection is recognised from one call to the next
 * only by its connection_id. asked_ has no lock, so calls on one view must not overlap.
 */
#include "platform/windows/tcp_table.hpp"

// Winsock before <windows.h>, and the IP helper after both.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tcpestats.h>
#include <tlhelp32.h>
// clang-format on
// <objbase.h> defines `interface` as `struct`; TcpSocket has a member of that name.
#undef interface

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/windows/wide.hpp"

namespace panelora::traffic::windows {
namespace {

using platform::windows::last_error;
using platform::windows::to_utf8;
using platform::windows::windows_error;

constexpr std::string_view kFailed = "Failed to read the TCP table";

// MIB_TCP_STATE (1 CLOSED ... 12 DELETE_TCB) in Linux's numbering.
std::uint8_t linux_state(DWORD state) {
  // The two numberings share no order, so each state is mapped by name: an established connection
  // is 5 in the Windows table and 1 here. DELETE_TCB and values unknown to this switch become 0,
  // which no named state uses.
  switch (state) {
    case MIB_TCP_STATE_ESTAB:
      return 1;
    case MIB_TCP_STATE_SYN_SENT:
      return 2;
    case MIB_TCP_STATE_SYN_RCVD:
      return 3;
    case MIB_TCP_STATE_FIN_WAIT1:
      return 4;
    case MIB_TCP_STATE_FIN_WAIT2:
      return 5;
    case MIB_TCP_STATE_TIME_WAIT:
      return 6;
    case MIB_TCP_STATE_CLOSED:
      return 7;
    case MIB_TCP_STATE_CLOSE_WAIT:
      return 8;
    case MIB_TCP_STATE_LAST_ACK:
      return 9;
    case MIB_TCP_STATE_LISTEN:
      return 10;
    case MIB_TCP_STATE_CLOSING:
      return 11;
    default:
      return 0;
  }
}

// The tables keep a port in the low 16 bits of a DWORD, in network byte order, and the upper bits
// may hold anything, so they are masked off first. Port 443 (0x01BB) reads as 0xBB01 on a
// little-endian machine, and ntohs turns it back into 443.
std::uint16_t host_port(DWORD network_port) {
  return ntohs(static_cast<u_short>(network_port & 0xffff));
}

// Reads one table, growing the buffer while the table grows between the calls.
Result<std::vector<std::byte>> read_table(ULONG family) {
  // The buffer comes back at its full size, which is usually more than the table fills; readers
  // must go by the table's own dwNumEntries and not by the buffer's length.
  std::vector<std::byte> buffer(std::size_t{16} * 1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto size = static_cast<DWORD>(buffer.size());
    const DWORD result =
        GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) return windows_error(kFailed, result);
    // On ERROR_INSUFFICIENT_BUFFER the call has put the needed size in `size`. A quarter is added
    // for connections opened before the next attempt: a need of 40000 bytes gives a buffer of
    // 50000.
    buffer.resize(size + size / 4);
  }
  return Error{std::string(kFailed) + ": the table keeps growing"};
}

// The EStats functions are looked up when first needed: not every system (nor
// Wine) has them, and a missing import would stop the program from starting.
using SetEStats = ULONG(WINAPI*)(PMIB_TCPROW, TCP_ESTATS_TYPE, PUCHAR, ULONG, ULONG, ULONG);
using GetEStats = ULONG(WINAPI*)(PMIB_TCPROW, TCP_ESTATS_TYPE, PUCHAR, ULONG, ULONG, PUCHAR, ULONG,
                                 ULONG, PUCHAR, ULONG, ULONG);
using SetEStats6 = ULONG(WINAPI*)(PMIB_TCP6ROW, TCP_ESTATS_TYPE, PUCHAR, ULONG, ULONG, ULONG);
using GetEStats6 = ULONG(WINAPI*)(PMIB_TCP6ROW, TCP_ESTATS_TYPE, PUCHAR, ULONG, ULONG, PUCHAR,
                                  ULONG, ULONG, PUCHAR, ULONG, ULONG);

// Each pointer is null when the system lacks that function, so a caller tests the pair for its
// address family before using it.
struct EStats {
  SetEStats set = nullptr;
  GetEStats get = nullptr;
  SetEStats6 set6 = nullptr;
  GetEStats6 get6 = nullptr;
};

// The lookup runs once, on the first call, and the static keeps its result for the life of the
// process. GetModuleHandleW takes no reference and finds the library only if it is already loaded;
// if it is not, all four pointers stay null.
const EStats& estats() {
  static const EStats functions = [] {
    EStats found;
    if (HMODULE module = GetModuleHandleW(L"iphlpapi.dll")) {
      found.set = reinterpret_cast<SetEStats>(
          reinterpret_cast<void*>(GetProcAddress(module, "SetPerTcpConnectionEStats")));
      found.get = reinterpret_cast<GetEStats>(
          reinterpret_cast<void*>(GetProcAddress(module, "GetPerTcpConnectionEStats")));
      found.set6 = reinterpret_cast<SetEStats6>(
          reinterpret_cast<void*>(GetProcAddress(module, "SetPerTcp6ConnectionEStats")));
      found.get6 = reinterpret_cast<GetEStats6>(
          reinterpret_cast<void*>(GetProcAddress(module, "GetPerTcp6ConnectionEStats")));
    }
    return found;
  }();
  return functions;
}

Error counters_error(ULONG code) {
  // A refusal for lack of rights gets the fixed text from the header instead of the system's
  // wording, so that the user learns what to do; the code is kept in both cases.
  if (code == ERROR_ACCESS_DENIED) {
    return Error{std::string(kNeedsElevation), static_cast<int>(code)};
  }
  return windows_error("per-connection byte counters", code);
}

// Switches collection on (a no-op when it is on) and reads the two totals. False
// when the connection closed since the table was read.
template <class Row, class Set, class Get>
Result<bool> read_counters(Row row, Set set, Get get, TcpSocket& socket) {
  TCP_ESTATS_DATA_RW_v0 on{};
  on.EnableCollection = TRUE;
  ULONG code = set(&row, TcpConnectionEstatsData, reinterpret_cast<PUCHAR>(&on), 0, sizeof on, 0);
  if (code == ERROR_NOT_FOUND) return false;
  if (code != NO_ERROR) return counters_error(code);
  TCP_ESTATS_DATA_ROD_v0 data{};
  code = get(&row, TcpConnectionEstatsData, nullptr, 0, 0, nullptr, 0, 0,
             reinterpret_cast<PUCHAR>(&data), 0, sizeof data);
  if (code == ERROR_NOT_FOUND) return false;
  if (code != NO_ERROR) return counters_error(code);
  socket.bytes_received = data.ThruBytesReceived;
  socket.bytes_acked = data.ThruBytesAcked;
  return true;
}

}  // namespace

std::uint64_t connection_id(const TcpSocket& socket) {
  // FNV-1a over what names the connection.
  std::uint64_t hash = 1469598103934665603ULL;
  const auto mix = [&hash](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash ^= bytes[i];
      hash *= 1099511628211ULL;
    }
  };
  // Fields are mixed one by one, so padding inside the structures never reaches the hash. Local
  // goes before remote, which keeps apart the two rows of a connection between two programs on
  // this machine: they hold the same endpoints the other way round.
  for (const Endpoint* end : {&socket.local, &socket.remote}) {
    mix(&end->family, sizeof end->family);
    mix(end->address.data(), end->address.size());
    mix(&end->port, sizeof end->port);
  }
  return hash == 0 ? 1 : hash;
}

// A failure to read the IPv4 table fails the whole call, while a failure for IPv6 just leaves its
// rows out. Within a row the id is computed last, because it hashes the family, addresses and
// ports filled in above it.
Result<std::vector<OwnedTcpRow>> owned_tcp_rows() {
  std::vector<OwnedTcpRow> rows;
  auto v4 = read_table(AF_INET);
  if (!v4) return v4.error_value();
  const auto* table4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.value().data());
  for (DWORD i = 0; i < table4->dwNumEntries; ++i) {
    const auto& entry = table4->table[i];
    OwnedTcpRow row;
    row.pid = static_cast<long>(entry.dwOwningPid);
    row.socket.state = linux_state(entry.dwState);
    row.socket.local.family = AF_INET;
    std::memcpy(row.socket.local.address.data(), &entry.dwLocalAddr, 4);
    row.socket.local.port = host_port(entry.dwLocalPort);
    row.socket.remote.family = AF_INET;
    std::memcpy(row.socket.remote.address.data(), &entry.dwRemoteAddr, 4);
    row.socket.remote.port = host_port(entry.dwRemotePort);
    row.socket.inode = connection_id(row.socket);
    rows.push_back(row);
  }
  auto v6 = read_table(AF_INET6);
  // A machine without IPv6 has no IPv6 table; that is not a failure.
  if (v6) {
    const auto* table6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.value().data());
    for (DWORD i = 0; i < table6->dwNumEntries; ++i) {
      const auto& entry = table6->table[i];
      OwnedTcpRow row;
      row.pid = static_cast<long>(entry.dwOwningPid);
      row.socket.state = linux_state(entry.dwState);
      row.socket.local.family = AF_INET6;
      std::memcpy(row.socket.local.address.data(), entry.ucLocalAddr, 16);
      row.socket.local.port = host_port(entry.dwLocalPort);
      row.socket.remote.family = AF_INET6;
      std::memcpy(row.socket.remote.address.data(), entry.ucRemoteAddr, 16);
      row.socket.remote.port = host_port(entry.dwRemotePort);
      // The scope is not part of the id, but counted needs it to name the same connection again in
      // a MIB_TCP6ROW.
      row.socket.interface = entry.dwLocalScopeId;
      row.socket.inode = connection_id(row.socket);
      rows.push_back(row);
    }
  }
  return rows;
}

// The snapshot lists each process with its parent, so it is first turned into a map from parent to
// children and then walked down from `root`. With 20 and 30 under root 10, and 40 under 20, the
// links are (20, 10), (30, 10) and (40, 20); the root itself gets no link.
Result<std::vector<KernelView::ProcessLink>> WindowsKernelView::descendants(long root) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return last_error("Failed to list processes");
  std::unordered_map<long, std::vector<long>> children;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    // The idle process names itself its own parent.
    if (entry.th32ProcessID == entry.th32ParentProcessID) continue;
    children[static_cast<long>(entry.th32ParentProcessID)].push_back(
        static_cast<long>(entry.th32ProcessID));
  }
  CloseHandle(snapshot);
  // A parent id is not cleared when the parent exits, and ids are reused: a cycle
  // is possible, so every process is visited once.
  std::vector<ProcessLink> links;
  // The root counts as seen from the start, so a cycle that leads back to it cannot list it as its
  // own descendant.
  std::unordered_set<long> seen{root};
  std::vector<long> pending{root};
  while (!pending.empty()) {
    const long parent = pending.back();
    pending.pop_back();
    for (const long child : children[parent]) {
      if (!seen.insert(child).second) continue;
      links.push_back({child, parent});
      pending.push_back(child);
    }
  }
  return links;
}

// Gives the file name of the program with its extension, "app.exe" for C:\Tools\app.exe. The
// result is empty when the process has gone, may not be opened or does not give its path, so
// callers must expect an empty name.
std::string WindowsKernelView::process_name(long pid) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH * 2];
  // Counted in characters, not bytes. On success the call replaces it with the path's length
  // without the terminator, which is the length the string below is built with.
  DWORD size = sizeof path / sizeof path[0];
  const bool ok = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
  CloseHandle(process);
  if (!ok) return {};
  std::wstring name(path, size);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) {
    name.erase(0, slash + 1);
  }
  return to_utf8(name);
}

Result<std::vector<std::uint64_t>> WindowsKernelView::socket_inodes(long pid) {
  auto rows = owned_tcp_rows();
  if (!rows) return rows.error_value();
  // Noted only after the tables were read, and even when the process has no connection now: one it
  // opens before the next tcp_sockets call is then counted too.
  asked_.insert(pid);
  std::vector<std::uint64_t> ids;
  for (const auto& row : rows.value()) {
    if (row.pid == pid) ids.push_back(row.socket.inode);
  }
  return ids;
}

Result<std::vector<TcpSocket>> WindowsKernelView::counted(
    const std::unordered_set<std::uint64_t>* only) {
  auto rows = owned_tcp_rows();
  if (!rows) return rows.error_value();
  const EStats& functions = estats();
  std::vector<TcpSocket> sockets;
  for (auto& row : rows.value()) {
    // With a set of ids the owner does not matter; without one, the row's process must have been
    // asked about.
    if (only != nullptr ? !only->contains(row.socket.inode) : !asked_.contains(row.pid)) continue;
    TcpSocket& socket = row.socket;
    // Listening sockets move no bytes; their rows only tell the own listeners.
    if (socket.state == 1) {
      // Stands as the answer when neither branch below finds its pair of functions, and is
      // overwritten otherwise.
      Result<bool> read = Error{"per-connection byte counters are not offered by this system"};
      if (socket.local.family == AF_INET && functions.set != nullptr && functions.get != nullptr) {
        MIB_TCPROW mib{};
        mib.dwState = MIB_TCP_STATE_ESTAB;
        std::memcpy(&mib.dwLocalAddr, socket.local.address.data(), 4);
        std::memcpy(&mib.dwRemoteAddr, socket.remote.address.data(), 4);
        // The system finds the connection by these fields, so the ports go back to the network
        // order that host_port took them out of.
        mib.dwLocalPort = htons(socket.local.port);
        mib.dwRemotePort = htons(socket.remote.port);
        read = read_counters(mib, functions.set, functions.get, socket);
      } else if (socket.local.family == AF_INET6 && functions.set6 != nullptr &&
                 functions.get6 != nullptr) {
        MIB_TCP6ROW mib{};
        mib.State = MIB_TCP_STATE_ESTAB;
        std::memcpy(&mib.LocalAddr, socket.local.address.data(), 16);
        std::memcpy(&mib.RemoteAddr, socket.remote.address.data(), 16);
        mib.dwLocalScopeId = socket.interface;
        mib.dwLocalPort = htons(socket.local.port);
        mib.dwRemotePort = htons(socket.remote.port);
        read = read_counters(mib, functions.set6, functions.get6, socket);
      }
      // One failed counter fails the whole call instead of giving a list with some totals missing.
      // A connection that closed since the table was read is no failure and is only left out.
      if (!read) return read.error_value();
      if (!read.value()) continue;
    }
    sockets.push_back(socket);
  }
  return sockets;
}

Result<std::vector<TcpSocket>> WindowsKernelView::tcp_sockets() {
  auto sockets = counted(nullptr);
  // Emptied even when counted failed, so socket_inodes has to be called again for each process
  // before the next call; otherwise no row matches and the list is empty.
  asked_.clear();
  return sockets;
}

// Only the ids of `known` are used, and the totals are read anew. A connection no longer in the
// tables is absent from the answer, so the result may be shorter than `known` and in another
// order.
Result<std::vector<TcpSocket>> WindowsKernelView::lookup_tcp_sockets(
    const std::vector<TcpSocket>& known) {
  std::unordered_set<std::uint64_t> ids;
  for (const auto& socket : known) ids.insert(socket.inode);
  return counted(&ids);
}

}  // namespace panelora::traffic::windows
