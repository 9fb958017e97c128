#pragma once
// One TCP connection with its byte counters, as the system's socket tables show it
// (Linux: src/platform/linux/sock_diag.hpp; Windows: src/platform/windows/tcp_table.hpp).
#include <array>
#include <cstdint>

namespace panelora::traffic {

// An address and port as the system reports them: IPv4 in the first four bytes,
// the rest zero.
struct Endpoint {
  std::uint8_t family = 0;  // the system's AF_INET or AF_INET6
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;  // host byte order

  bool operator==(const Endpoint&) const = default;
};

// One TCP socket of the dump.
struct TcpSocket {
  std::uint64_t inode = 0;   // 0 for sockets no process holds any more
  std::uint64_t cookie = 0;  // unique for the socket's whole life, unlike the inode
  std::uint8_t state = 0;    // TCP_ESTABLISHED, TCP_LISTEN, ...
  Endpoint local;
  Endpoint remote;
  std::uint32_t interface = 0;       // bound interface; part of an IPv6 link-local identity
  std::uint64_t bytes_received = 0;  // tcpi_bytes_received
  std::uint64_t bytes_acked = 0;     // tcpi_bytes_acked

  bool operator==(const TcpSocket&) const = default;
};

}  // namespace panelora::traffic
