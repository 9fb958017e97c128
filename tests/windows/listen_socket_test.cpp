// The UI server's listening options on Windows: no second process (or socket) can
// bind the port the server holds.
#include "server/listen_socket.hpp"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <string>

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

// The calls the server's own connection loop makes, on a real loopback connection.
TEST(WindowsListenSocket, AConnectionIsWaitedOnReadAndClosed) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  int size = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);
  const SOCKET peer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const SOCKET accepted = accept(server, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  const auto ours = static_cast<std::uintptr_t>(accepted);

  EXPECT_EQ(wait_socket(ours, false, 0), 0);  // nothing sent yet
  EXPECT_EQ(wait_socket(ours, true, 1000), 1);
  const std::string request = "GET / HTTP/1.1\r\n";
  ASSERT_EQ(send(peer, request.data(), static_cast<int>(request.size()), 0),
            static_cast<int>(request.size()));
  ASSERT_EQ(wait_socket(ours, false, 5000), 1);
  std::array<char, 64> buffer{};
  const long got = receive_some(ours, buffer.data(), buffer.size());
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(got)), request);
  EXPECT_EQ(send_some(ours, "ok", 2), 2);
  close_connection(ours);
  // The peer reads what was sent, then the end.
  std::array<char, 8> answer{};
  EXPECT_EQ(recv(peer, answer.data(), static_cast<int>(answer.size()), 0), 2);
  EXPECT_EQ(recv(peer, answer.data(), static_cast<int>(answer.size()), 0), 0);
  closesocket(peer);
  closesocket(server);
  WSACleanup();
}

TEST(WindowsListenSocket, RandomBytesComeFromTheSystem) {
  std::array<unsigned char, 16> first{};
  std::array<unsigned char, 16> second{};
  ASSERT_TRUE(system_random(first));
  ASSERT_TRUE(system_random(second));
  EXPECT_NE(first, second);
  std::array<unsigned char, 5> odd{};  // not a whole number of the CRT's words
  EXPECT_TRUE(system_random(odd));
}

}  // namespace
}  // namespace panelora::server
