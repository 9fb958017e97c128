#pragma once
// What the UI server asks of the system's sockets, one implementation per system
// (src/platform/posix, src/platform/windows): the two systems differ in which
// option keeps another process off our port, and in how a connection is read.
#include <cstddef>
#include <cstdint>
#include <span>

namespace panelora::server {

// Sets the options of a listening socket before it binds: rebinding right after
// a restart, and no second process on the same port. `sock` is the system's socket
// handle (a descriptor, or a SOCKET on Windows).
void set_listener_options(std::uintptr_t sock);

// Whether this machine can bind the IPv6 loopback address at all. If it can, ::1
// must be ours too: otherwise another program on ::1:<port> would answer the
// window's "localhost" requests.
bool ipv6_loopback_available();

// Waits at most `timeout_ms` until a connected socket can be read (or written, with
// `for_write`). Answers 1 when it can, 0 on timeout, -1 on an error or a hang-up.
int wait_socket(std::uintptr_t sock, bool for_write, int timeout_ms);

// One receive or send on a connected socket that wait_socket found ready; the
// count of bytes, 0 when the peer closed, -1 on an error.
long receive_some(std::uintptr_t sock, char* data, std::size_t size);
long send_some(std::uintptr_t sock, const char* data, std::size_t size);

// Shuts a connection down both ways and closes it.
void close_connection(std::uintptr_t sock);

// Fills `out` from the system's cryptographic random source; false when it cannot.
[[nodiscard]] bool system_random(std::span<unsigned char> out);

}  // namespace panelora::server
