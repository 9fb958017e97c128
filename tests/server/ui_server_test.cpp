#include "server/ui_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "fixture_bundle.hpp"

namespace panelora::server {
namespace {

class UiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = server_.start(0);
    ASSERT_TRUE(started.ok()) << started.error();
    port_ = started.value();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_decompress(false);
    return c;
  }

  testing::FixtureBundle fixture_ = testing::page_like_bundle();
  UiServer server_{fixture_.bundle()};
  std::uint16_t port_ = 0;
};

TEST_F(UiServerTest, AnswersTheEntryPageUncompressed) {
  auto c = client();
  // The web view always offers compression; the body must still go out as it is.
  const httplib::Headers offers{{"Accept-Encoding", "br, gzip, deflate"}};
  for (const char* path : {"/", "/index.html", "/no/such/page"}) {
    SCOPED_TRACE(path);
    auto res = c.Get(path, offers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, testing::kEntryPage);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_FALSE(res->has_header("Content-Security-Policy"));
  }
}

TEST_F(UiServerTest, AnyMethodIsAnsweredAsGet) {
  auto c = client();
  auto post = c.Post("/assets/index-Abc123.js?x=1", "ignored body", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 200);
  EXPECT_EQ(post->body, testing::kMainScript);
  EXPECT_EQ(post->get_header_value("Content-Type"), "text/javascript");

  auto del = c.Delete("/assets/index-Fed321.css");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->body, testing::kStyleSheet);

  auto head = c.Head("/panelora.svg");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Type"), "image/svg+xml");
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(testing::kIcon.size()));
  EXPECT_TRUE(head->body.empty());
}

TEST_F(UiServerTest, HashedAssetsAreCachedAndEverythingElseIsAskedForAgain) {
  auto c = client();
  const std::pair<const char*, const char*> cases[] = {
      {"/assets/index-Abc123.js", "max-age=31536000, immutable"},
      {"/assets/index-Fed321.css?v=2", "max-age=31536000, immutable"},
      // Not a file of the build: the entry page answers, and it must not stick.
      {"/assets/gone-Old999.js", "no-cache"},
      {"/", "no-cache"},
      {"/panelora.svg", "no-cache"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    auto res = c.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Cache-Control"), expected);
  }
}

TEST_F(UiServerTest, RangeHeadersAreNotHonoured) {
  auto c = client();
  auto res = c.Get("/assets/index-Abc123.js", {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, testing::kMainScript);
}

TEST_F(UiServerTest, SecondListenerOnTheSamePortFails) {
  UiServer other(fixture_.bundle());
  auto second = other.start(port_);
  EXPECT_FALSE(second.ok());
  // The first server is untouched.
  auto res = client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(UiServer, AnswersFiveHundredWhenNoAssetExists) {
  const testing::FixtureBundle fixture(testing::Files{{"/only.js", "x"}});
  UiServer server(fixture.bundle());
  auto port = server.start(0);
  ASSERT_TRUE(port.ok());
  httplib::Client c("127.0.0.1", port.value());
  auto res = c.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_TRUE(res->body.empty());
  EXPECT_FALSE(res->has_header("Cache-Control"));
}

TEST(UiServer, KeepsServingAfterAPeerHangsUpMidResponse) {
  // Incompressible and larger than the socket buffers, so the send is still in
  // progress when the peer goes away.
  std::string big(16 * 1024 * 1024, '\0');
  std::mt19937 random(7);
  for (auto& byte : big) byte = static_cast<char>(random());
  const testing::FixtureBundle fixture(
      testing::Files{{"/index.html", testing::kEntryPage}, {"/big.bin", big}});
  UiServer server(fixture.bundle());
  auto port = server.start(0);
  ASSERT_TRUE(port.ok());

  for (int round = 0; round < 3; ++round) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port.value());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request =
        "GET /big.bin HTTP/1.1\r\nHost: localhost:" + std::to_string(port.value()) + "\r\n\r\n";
    ASSERT_EQ(::send(sock, request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    char buffer[4096];
    ASSERT_GT(::recv(sock, buffer, sizeof buffer, 0), 0);
    // Reset rather than close politely, so the server's next write fails.
    linger hard{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(sock);
  }

  httplib::Client c("127.0.0.1", port.value());
  auto res = c.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, testing::kEntryPage);
  auto whole = c.Get("/big.bin");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), big.size());
  EXPECT_EQ(whole->body == big, true);
}

// The program runs two servers: the app page on one port, the player host on another,
// each with its own bundle and its own policy on every answer.
TEST(UiServer, EachPortServesItsOwnFilesUnderItsOwnPolicy) {
  const auto app_files = testing::page_like_bundle();
  const std::string host_page = "<!doctype html><html><body>player host</body></html>";
  const testing::FixtureBundle host_files(
      testing::Files{{"/index.html", host_page}, {"/assets/index-Host01.js", "relay();\n"}});
  UiServer app(app_files.bundle(), "script-src 'self'; frame-ancestors 'none'");
  UiServer host(host_files.bundle(), "script-src 'self' https://player.example");
  auto app_port = app.start(0);
  auto host_port = host.start(0);
  ASSERT_TRUE(app_port.ok() && host_port.ok());
  httplib::Client to_app("127.0.0.1", app_port.value());
  httplib::Client to_host("127.0.0.1", host_port.value());

  for (const char* path : {"/", "/no/such/page", "/assets/index-Abc123.js", "/panelora.svg"}) {
    SCOPED_TRACE(path);
    auto res = to_app.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              "script-src 'self'; frame-ancestors 'none'");
  }
  // Whatever is asked of the player host's port, the app's files never come from it.
  for (const char* path : {"/", "/index.html", "/assets/index-Abc123.js", "/panelora.svg"}) {
    SCOPED_TRACE(path);
    auto res = to_host.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, host_page);
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              "script-src 'self' https://player.example");
  }
  auto script = to_host.Get("/assets/index-Host01.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, "relay();\n");
  EXPECT_EQ(script->get_header_value("Content-Security-Policy"),
            "script-src 'self' https://player.example");
}

TEST(UiServer, ServesIpv6LoopbackWhenTheMachineHasIt) {
  const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_loopback;
  const bool has_ipv6 =
      probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  if (probe >= 0) ::close(probe);
  if (!has_ipv6) GTEST_SKIP() << "no IPv6 loopback on this machine";

  const auto fixture = testing::page_like_bundle();
  UiServer server(fixture.bundle());
  auto port = server.start(0);
  ASSERT_TRUE(port.ok());
  httplib::Client c("::1", port.value());
  auto res = c.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, testing::kEntryPage);
}

}  // namespace
}  // namespace panelora::server
