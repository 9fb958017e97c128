#include "server/listen_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace panelora::server {

// On Windows SO_REUSEADDR means the opposite of what it means on Linux: it lets
// another process bind the same port and take its connections. SO_EXCLUSIVEADDRUSE
// refuses any other bind to the port; a restart still binds at once, because
// connections in TIME_WAIT do not hold a listening port on Windows.
void set_listener_options(std::uintptr_t sock) {
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

bool ipv6_loopback_available() {
  const SOCKET sock = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = 0;
  const bool ok = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::closesocket(sock);
  return ok;
}

}  // namespace panelora::server
