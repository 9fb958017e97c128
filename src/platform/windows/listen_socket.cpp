#include "server/listen_socket.hpp"

// rand_s is declared only when this is defined before the first C header.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier): the CRT asks for this name
#include <stdlib.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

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

int wait_socket(std::uintptr_t sock, bool for_write, int timeout_ms) {
  WSAPOLLFD entry{static_cast<SOCKET>(sock),
                  static_cast<SHORT>(for_write ? POLLWRNORM : POLLRDNORM), 0};
  const int ready = ::WSAPoll(&entry, 1, timeout_ms);
  if (ready <= 0) return ready == 0 ? 0 : -1;
  if ((entry.revents & (POLLRDNORM | POLLWRNORM)) != 0) return 1;
  return -1;
}

long receive_some(std::uintptr_t sock, char* data, std::size_t size) {
  return ::recv(static_cast<SOCKET>(sock), data, static_cast<int>(size), 0);
}

long send_some(std::uintptr_t sock, const char* data, std::size_t size) {
  return ::send(static_cast<SOCKET>(sock), data, static_cast<int>(size), 0);
}

void close_connection(std::uintptr_t sock) {
  ::shutdown(static_cast<SOCKET>(sock), SD_BOTH);
  ::closesocket(static_cast<SOCKET>(sock));
}

// rand_s draws on the system's RtlGenRandom, the CRT's cryptographic source.
bool system_random(std::span<unsigned char> out) {
  for (std::size_t i = 0; i < out.size(); i += sizeof(unsigned int)) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) return false;
    std::memcpy(out.data() + i, &value, std::min(sizeof value, out.size() - i));
  }
  return true;
}

}  // namespace panelora::server
