// The traffic counters' view of Windows: the program's connections from the real
// TCP table with their owner, its process tree, and the byte counters where the
// system gives them.
#include <gtest/gtest.h>
// Winsock before <windows.h>.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <filesystem>

#include "platform/windows/tcp_table.hpp"

namespace panelora::traffic::windows {
namespace {

class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override {
    for (const SOCKET s : sockets_) closesocket(s);
    WSACleanup();
  }
  // A listener on 127.0.0.1, a client connected to it and the accepted end.
  std::uint16_t connected_pair() {
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    int size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const SOCKET accepted = accept(listener, nullptr, nullptr);
    EXPECT_NE(accepted, INVALID_SOCKET);
    sockets_.insert(sockets_.end(), {listener, client, accepted});
    return ntohs(address.sin_port);
  }
  std::vector<SOCKET> sockets_;
};

// The rows of the table that belong to the connected pair on `port`.
std::vector<OwnedTcpRow> rows_on(std::uint16_t port) {
  const auto rows = owned_tcp_rows();
  EXPECT_TRUE(rows) << rows.error();
  std::vector<OwnedTcpRow> found;
  if (!rows) return found;
  for (const auto& row : rows.value()) {
    if (row.socket.local.port == port || row.socket.remote.port == port) found.push_back(row);
  }
  return found;
}

TEST_F(Winsock, TheTableShowsTheListenerAndBothEndsInLinuxStates) {
  const auto ours = rows_on(connected_pair());
  ASSERT_EQ(ours.size(), 3U);
  for (const auto& row : ours) {
    EXPECT_EQ(row.socket.local.address[0], 127);
    EXPECT_EQ(row.socket.local.family, AF_INET);
    EXPECT_NE(row.socket.inode, 0U);
  }
  const auto in_state = [&ours](std::uint8_t state) {
    return std::count_if(ours.begin(), ours.end(),
                         [state](const OwnedTcpRow& row) { return row.socket.state == state; });
  };
  EXPECT_EQ(in_state(10), 1);  // TCP_LISTEN
  EXPECT_EQ(in_state(1), 2);   // TCP_ESTABLISHED
}

TEST_F(Winsock, TheProgramsConnectionsAreItsOwn) {
  const auto ours = rows_on(connected_pair());
  ASSERT_EQ(ours.size(), 3U);
  const long pid = static_cast<long>(GetCurrentProcessId());
  if (std::all_of(ours.begin(), ours.end(), [](const OwnedTcpRow& row) { return row.pid == 0; })) {
    GTEST_SKIP() << "this system reports no owning process ids (Wine's GetExtendedTcpTable "
                    "answers 0 for TCP_TABLE_OWNER_PID_ALL)";
  }
  for (const auto& row : ours) EXPECT_EQ(row.pid, pid);
  WindowsKernelView view;
  const auto ids = view.socket_inodes(pid);
  ASSERT_TRUE(ids);
  for (const auto& row : ours) {
    EXPECT_NE(std::find(ids.value().begin(), ids.value().end(), row.socket.inode),
              ids.value().end());
  }
}

TEST(ConnectionIds, NameOneConnectionWhileItLives) {
  TcpSocket a;
  a.local.family = 2;
  a.local.address[0] = 127;
  a.local.port = 1420;
  a.remote = a.local;
  a.remote.port = 50000;
  TcpSocket b = a;
  b.remote.port = 50001;
  TcpSocket counted = a;
  counted.bytes_received = 5;
  counted.state = 8;
  EXPECT_NE(connection_id(a), connection_id(b));
  // Counters and state change while it lives; the id does not.
  EXPECT_EQ(connection_id(a), connection_id(counted));
  EXPECT_NE(connection_id(TcpSocket{}), 0U);
}

TEST(WindowsKernelView, FindsItsChildProcessesByName) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring probe =
      (std::filesystem::path(self).parent_path() / L"panelora_instance_probe.exe").wstring();
  // The probe with no arguments exits at once; suspended, it stays to be found.
  std::wstring command = L"\"" + probe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE,
                             CREATE_SUSPENDED, nullptr, nullptr, &startup, &child));
  WindowsKernelView view;
  const long pid = static_cast<long>(GetCurrentProcessId());
  const auto links = view.descendants(pid);
  TerminateProcess(child.hProcess, 0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  ASSERT_TRUE(links) << links.error();
  const auto found = std::find_if(
      links.value().begin(), links.value().end(),
      [&](const auto& link) { return link.pid == static_cast<long>(child.dwProcessId); });
  ASSERT_NE(found, links.value().end());
  EXPECT_EQ(found->parent, pid);
  EXPECT_EQ(view.process_name(pid), "panelora_windows_tests.exe");
  EXPECT_EQ(view.helper_prefix(), "msedgewebview2");
}

// GetPerTcpConnectionEStats counts only after an administrator has switched the
// collection on. Without elevation the error says so, and the traffic commands
// answer it as the Linux counters answer the kernel's refusal.
TEST_F(Winsock, CountersComeWithElevationOrFailSayingSo) {
  connected_pair();
  const char payload[] = "0123456789";
  send(sockets_[1], payload, sizeof payload, 0);
  char buffer[sizeof payload];
  recv(sockets_[2], buffer, sizeof buffer, 0);

  WindowsKernelView view;
  const long pid = static_cast<long>(GetCurrentProcessId());
  ASSERT_TRUE(view.socket_inodes(pid));
  const auto sockets = view.tcp_sockets();
  if (!sockets) {
    const std::string error = sockets.error();
    if (error.find("not offered") != std::string::npos ||
        sockets.error_code() == ERROR_NOT_SUPPORTED ||
        sockets.error_code() == ERROR_CALL_NOT_IMPLEMENTED) {
      GTEST_SKIP() << "this system has no per-connection statistics (Wine does not implement "
                      "GetPerTcpConnectionEStats): "
                   << error;
    }
    ASSERT_EQ(sockets.error_code(), ERROR_ACCESS_DENIED) << error;
    EXPECT_EQ(error, kNeedsElevation);
    return;
  }
  std::uint64_t received = 0;
  for (const auto& socket : sockets.value()) received += socket.bytes_received;
  EXPECT_GE(received, sizeof payload);
}

}  // namespace
}  // namespace panelora::traffic::windows
