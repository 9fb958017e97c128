#pragma once
// What the UI server asks of the system's sockets, one implementation per system
// (src/platform/posix, src/platform/windows): the two systems differ in which
// option keeps another process off our port.
#include <cstdint>

namespace panelora::server {

// Sets the options of a listening socket before it binds: rebinding right after
// a restart, and no second process on the same port. `sock` is the system's socket
// handle (a descriptor, or a SOCKET on Windows).
void set_listener_options(std::uintptr_t sock);

// Whether this machine can bind the IPv6 loopback address at all. If it can, ::1
// must be ours too: otherwise another program on ::1:<port> would answer the
// window's "localhost" requests.
bool ipv6_loopback_available();

}  // namespace panelora::server
