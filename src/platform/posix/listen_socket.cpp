#include "server/listen_socket.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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

int wait_socket(std::uintptr_t sock, bool for_write, int timeout_ms) {
  pollfd entry{static_cast<int>(sock), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return ready;
  // A peer that hung up may still have sent what we read next; only an error or a
  // hang-up with nothing left to read ends the wait as a failure.
  if ((entry.revents & (POLLIN | POLLOUT)) != 0) return 1;
  return -1;
}

long receive_some(std::uintptr_t sock, char* data, std::size_t size) {
  ssize_t got = 0;
  do {
    got = ::recv(static_cast<int>(sock), data, size, 0);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

long send_some(std::uintptr_t sock, const char* data, std::size_t size) {
  ssize_t sent = 0;
  do {
    // A peer that went away must not end the process with SIGPIPE.
    sent = ::send(static_cast<int>(sock), data, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return static_cast<long>(sent);
}

void close_connection(std::uintptr_t sock) {
  ::shutdown(static_cast<int>(sock), SHUT_RDWR);
  ::close(static_cast<int>(sock));
}

bool system_random(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace panelora::server
