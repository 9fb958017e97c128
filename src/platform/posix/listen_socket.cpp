#include "server/listen_socket.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace panelora::server {

// SO_REUSEADDR lets us rebind right after a restart (TIME_WAIT); SO_REUSEPORT is
// left off on purpose, because with it a second process could bind the same port
// and take half of the page's connections.
void set_listener_options(std::uintptr_t sock) {
  int yes = 1;
  setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

bool ipv6_loopback_available() {
  const int sock = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (sock < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = 0;
  const bool ok = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(sock);
  return ok;
}

}  // namespace panelora::server
