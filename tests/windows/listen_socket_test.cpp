// The UI server's listening options on Windows: no second process (or socket) can
// bind the port the server holds.
#include "server/listen_socket.hpp"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace panelora::server {
namespace {

TEST(WindowsListenSocket, ASecondBindToTheServersPortIsRefused) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  set_listener_options(static_cast<std::uintptr_t>(server));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  int size = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);

  // What a squatter would try: SO_REUSEADDR, then the same port.
  const SOCKET squatter = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL yes = TRUE;
  setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  EXPECT_NE(bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  closesocket(squatter);
  closesocket(server);
  WSACleanup();
}

}  // namespace
}  // namespace panelora::server
