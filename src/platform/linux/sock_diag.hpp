#pragma once
// The kernel's socket-diagnostics messages for TCP (NETLINK_SOCK_DIAG, inet_diag):
// building a dump request and reading the answer into plain records. Only bytes
// are handled here; the socket that carries them is in linux_kernel_view.cpp.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "traffic/tcp_socket.hpp"
#include "util/result.hpp"

namespace panelora::traffic {

// A request for every TCP socket of one address family with its tcp_info,
// except those in TIME_WAIT and SYN_RECV: no process holds them.
std::vector<std::byte> dump_request(std::uint8_t family, std::uint32_t sequence);

// The same for IPv4 and IPv6 at once, in the older request format that leaves the
// family open. The kernel walks its whole table of connections for every dump,
// and that walk is most of a dump's cost, so one dump costs half of two.
std::vector<std::byte> dump_request_any_family(std::uint32_t sequence);

// A request for one socket's current counters by its addresses, ports and cookie:
// a lookup in the kernel's table instead of a walk through all of it. The kernel
// answers with the socket, or with "No such file or directory" when it has gone.
std::vector<std::byte> lookup_request(const TcpSocket& socket, std::uint32_t sequence);

enum class DumpProgress { kMore, kDone };

// Reads one datagram of the kernel's answer to the request with `sequence`,
// appending its sockets to `out`. Messages of other requests are passed over.
// An error message from the kernel or a malformed message is an error whose text
// says why ("Operation not permitted", "malformed netlink message").
Result<DumpProgress> read_dump(std::span<const std::byte> datagram, std::uint32_t sequence,
                               std::vector<TcpSocket>& out);

// Reads answers to lookup requests from one datagram, appending the sockets found
// to `out`. Each message answers one request: with the socket, or with the news
// that it has gone (closed, or a new socket now has its addresses). Answers how
// many requests the datagram answered.
Result<std::size_t> read_lookup_answers(std::span<const std::byte> datagram,
                                        std::vector<TcpSocket>& out);

// The multicast groups on which the kernel announces every TCP socket it destroys,
// with its final counters (inode 0 by then; the cookie tells which socket it was).
inline constexpr std::uint32_t kTcpDestroyGroup = 1;   // SKNLGRP_INET_TCP_DESTROY
inline constexpr std::uint32_t kTcp6DestroyGroup = 3;  // SKNLGRP_INET6_TCP_DESTROY

// Reads one datagram of those announcements, appending the sockets to `out`.
Result<void> read_destroyed(std::span<const std::byte> datagram, std::vector<TcpSocket>& out);

}  // namespace panelora::traffic
