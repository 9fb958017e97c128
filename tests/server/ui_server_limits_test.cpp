// The UI server against peers that are not the web view: other sites' Host names,
// peers that are slow on purpose, and the player host's tickets. On a real loopback
// socket with raw requests, since an HTTP client would not send what these send.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture_bundle.hpp"
#include "server/player_host_tickets.hpp"
#include "server/ui_server.hpp"

namespace panelora::server {
namespace {

using namespace std::chrono_literals;

// One raw connection to 127.0.0.1.
class Peer {
 public:
  explicit Peer(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything the server sends until it closes, or nothing if it has not closed
  // within `limit`.
  std::optional<std::string> read_until_closed(std::chrono::milliseconds limit) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
    }
  }
  // Whether the server has closed the connection (or sent something) by now.
  bool has_news(std::chrono::milliseconds wait) {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string body_of(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string{} : answer.substr(end + 4);
}

class Served : public ::testing::Test {
 protected:
  void start(ServerLimits limits = {}) {
    server_ = std::make_unique<UiServer>(fixture_.bundle(), "", limits);
    auto started = server_->start(0);
    ASSERT_TRUE(started.ok()) << started.error();
    port_ = started.value();
  }
  std::string own(std::string_view name) const {
    return std::string(name) + ":" + std::to_string(port_);
  }

  testing::FixtureBundle fixture_ = testing::page_like_bundle();
  std::unique_ptr<UiServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(Served, AnswersOnlyRequestsForItsOwnHost) {
  start();
  struct Case {
    std::string target;
    std::vector<std::string> hosts;  // one Host header each
    bool served;
  };
  const std::string other_port = "localhost:" + std::to_string(port_ + 1);
  const Case cases[] = {
      {"/", {own("localhost")}, true},
      {"/", {own("127.0.0.1")}, true},
      {"/", {own("[::1]")}, true},
      {"/", {own("LocalHost")}, true},
      // A page of another site that a DNS answer pointed at 127.0.0.1.
      {"/", {own("evil.example")}, false},
      {"/", {own("localhost.evil.example")}, false},
      {"/", {own("127.0.0.1.nip.io")}, false},
      {"/", {own("localhost") + ".evil.example"}, false},
      {"/", {"localhost"}, false},
      {"/", {other_port}, false},
      {"/", {own("[::2]")}, false},
      {"/", {""}, false},
      {"/", {}, false},
      {"/", {own("localhost"), own("evil.example")}, false},
      // A target in absolute form names the host itself; the header does not count.
      {"http://" + own("evil.example") + "/", {own("localhost")}, false},
      {"http://" + own("localhost") + "/", {own("evil.example")}, true},
  };
  for (const auto& c : cases) {
    std::string request = "GET " + c.target + " HTTP/1.1\r\n";
    for (const auto& host : c.hosts) request += "Host: " + host + "\r\n";
    request += "Connection: close\r\n\r\n";
    SCOPED_TRACE(request);
    Peer peer(port_);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send(request));
    const auto answer = peer.read_until_closed(5s);
    ASSERT_TRUE(answer);
    if (c.served) {
      EXPECT_EQ(status_line(*answer), "HTTP/1.1 200 OK");
      EXPECT_EQ(body_of(*answer), testing::kEntryPage);
    } else {
      EXPECT_EQ(status_line(*answer), "HTTP/1.1 421 Misdirected Request");
      EXPECT_EQ(body_of(*answer), "");
    }
  }
}

TEST_F(Served, SlowPeersDoNotHoldThePageUp) {
  // A deadline far off, so that the slow peers are certainly still held meanwhile.
  start(ServerLimits{.header_deadline = 60s});
  constexpr int kSlowPeers = 8;  // twice the pool the server once had
  std::vector<std::unique_ptr<Peer>> slow;
  for (int i = 0; i < kSlowPeers; ++i) {
    slow.push_back(std::make_unique<Peer>(port_));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send("GET /panelora.svg HTTP/1.1\r\nHost: " + own("localhost") +
                                  "\r\nX-Slow: 1\r\n"));
  }
  httplib::Client page("127.0.0.1", port_);
  page.set_read_timeout(10s);
  for (const char* path : {"/", "/assets/index-Abc123.js", "/assets/index-Fed321.css"}) {
    SCOPED_TRACE(path);
    auto res = page.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  // The slow peers were held, not dropped: each is answered once it finishes.
  for (auto& peer : slow) {
    ASSERT_TRUE(peer->send("Connection: close\r\n\r\n"));
    const auto answer = peer->read_until_closed(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(status_line(*answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(body_of(*answer), testing::kIcon);
  }
}

TEST_F(Served, APeerThatNeverFinishesItsHeadersIsDroppedAtTheDeadline) {
  start(ServerLimits{.header_deadline = 300ms, .workers = 2});
  Peer silent(port_);
  Peer dripping(port_);
  ASSERT_TRUE(silent.connected() && dripping.connected());
  ASSERT_TRUE(dripping.send("GET / HTTP/1.1\r\nHost: " + own("localhost") + "\r\n"));
  // A header line every 50 ms: each read is quick, the request never ends.
  bool closed = false;
  for (int line = 0; line < 200 && !closed; ++line) {
    if (!dripping.send("X-Line: " + std::to_string(line) + "\r\n")) break;
    closed = dripping.has_news(50ms);
  }
  const auto dripped = dripping.read_until_closed(5s);
  ASSERT_TRUE(dripped) << "the dripping peer was never dropped";
  EXPECT_EQ(dripped->find("200 OK"), std::string::npos);
  const auto nothing = silent.read_until_closed(5s);
  ASSERT_TRUE(nothing) << "the silent peer was never dropped";
  EXPECT_EQ(*nothing, "");
  // And the server still answers.
  httplib::Client page("127.0.0.1", port_);
  auto res = page.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(Served, TheTypeIsTheServedFilesOwn) {
  start();
  httplib::Client c("127.0.0.1", port_);
  const std::pair<const char*, const char*> cases[] = {
      {"/panelora.svg", "image/svg+xml"},
      // Missing files answered with the entry page are HTML, whatever they were called.
      {"/missing.svg", "text/html"},
      {"/assets/gone-Old999.css", "text/html"},
      {"/assets/gone-Old999.js?v=1", "text/html"},
      {"/about", "text/html"},
      {"/assets/index-Abc123.js", "text/javascript"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    auto res = c.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), type);
  }
  auto missing = c.Get("/missing.svg");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->body, testing::kEntryPage);
}

TEST(PlayerHostTickets, IssuedOnlyWhileServingAndRedeemedOnce) {
  PlayerHostTickets tickets;
  tickets.set_unavailable_reason("port taken");
  auto none = tickets.issue();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "port taken");

  tickets.set_serving(true);
  auto first = tickets.issue();
  auto second = tickets.issue();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(is_ticket_nonce(first.value().nonce));
  EXPECT_TRUE(is_ticket_nonce(first.value().proof));
  EXPECT_NE(first.value().nonce, second.value().nonce);
  EXPECT_NE(first.value().proof, first.value().nonce);
  EXPECT_EQ(tickets.redeem(second.value().nonce), second.value().proof);
  EXPECT_EQ(tickets.redeem(second.value().nonce), std::nullopt);
  EXPECT_EQ(tickets.redeem(first.value().nonce), first.value().proof);
  EXPECT_EQ(tickets.redeem("not a nonce"), std::nullopt);

  // The oldest outstanding ticket gives way to newer ones.
  auto oldest = tickets.issue();
  ASSERT_TRUE(oldest.ok());
  for (std::size_t i = 0; i < PlayerHostTickets::kMaxOutstanding; ++i)
    ASSERT_TRUE(tickets.issue().ok());
  EXPECT_EQ(tickets.redeem(oldest.value().nonce), std::nullopt);
}

TEST(UiServer, HoldsEveryAddressOnlyWhileServing) {
  const auto fixture = testing::page_like_bundle();
  UiServer server(fixture.bundle());
  EXPECT_FALSE(server.hold_every_address().ok());
  ASSERT_TRUE(server.start(0).ok());
  // Every address this machine has, held since the start (on a machine that gains
  // IPv6 loopback later, ::1 is bound then: tests/app/player_host.py).
  EXPECT_TRUE(server.hold_every_address().ok());
  server.stop();
  EXPECT_FALSE(server.hold_every_address().ok());
}

TEST(PlayerHostTickets, TheHostPageCarriesTheProofOfItsNonceOnce) {
  const std::string host_page =
      "<!doctype html><html><head><title>P</title></head><body></body></html>";
  const testing::FixtureBundle files(testing::Files{{"/index.html", host_page}});
  PlayerHostTickets tickets;
  tickets.set_serving(true);
  UiServer host(files.bundle());
  host.set_tickets(&tickets);
  auto port = host.start(0);
  ASSERT_TRUE(port.ok());
  httplib::Client c("127.0.0.1", port.value());
  const auto ticket = tickets.issue().value();
  const std::string with_proof =
      "<!doctype html><html><head><meta name=\"panelora-host-proof\" content=\"" + ticket.proof +
      "\"><title>P</title></head><body></body></html>";

  auto res = c.Get("/?nonce=" + ticket.nonce);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, with_proof);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(with_proof.size()));
  // Fetched again by anyone (a program that saw the address), it proves nothing.
  for (const std::string path :
       {"/?nonce=" + ticket.nonce, std::string("/"), "/?nonce=" + std::string(32, 'a'),
        "/?nonce=" + ticket.nonce + "&nonce=" + ticket.nonce}) {
    SCOPED_TRACE(path);
    auto again = c.Get(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, host_page);
  }
}

}  // namespace
}  // namespace panelora::server
