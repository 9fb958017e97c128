#pragma once
// The HTTP server that serves the page bundle on the loopback interface.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/asset_bundle.hpp"
#include "util/result.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace panelora::server {

class PlayerHostTickets;

// What one peer may cost the server. Anything on the machine can connect, so a peer
// that is slow on purpose must not hold the page's own requests up.
struct ServerLimits {
  // A request's line and headers (and a body, should one come) must have arrived
  // whole this long after the connection was accepted, or after the answer before
  // it on the same connection; otherwise the connection is closed. The web view sends
  // a request at once: ten seconds is a slow machine's worst, not a normal wait.
  std::chrono::milliseconds header_deadline{10'000};
  // Connections served side by side on each address; more wait their turn, their
  // deadline running. Sixteen slow peers would have to keep coming back every ten
  // seconds to hold them, while the page opens six at most.
  std::size_t workers = 16;
};

class UiServer {
 public:
  // Serves `bundle` and nothing else; every answer carries `content_security_policy`
  // (src/server/content_policy.hpp) unless it is empty.
  explicit UiServer(const AssetBundle& bundle, std::string content_security_policy = {},
                    ServerLimits limits = {});
  ~UiServer();
  UiServer(const UiServer&) = delete;
  UiServer& operator=(const UiServer&) = delete;

  // The player host's server: its entry page gets the proof of the ticket its
  // address names (player_host_tickets.hpp). Set before start().
  void set_tickets(PlayerHostTickets* tickets) { tickets_ = tickets; }

  // Binds 127.0.0.1 and, where the machine has IPv6 loopback, ::1 (both are
  // "localhost") on `port`, or on a free port when `port` is 0, and starts serving
  // on background threads. Answers the bound port, or why it could not listen.
  Result<std::uint16_t> start(std::uint16_t port);
  void stop();

  // Whether the server still holds every loopback address of its port: all its
  // listeners are serving, and if IPv6 loopback has come up since start() (there was
  // none then), ::1 is taken now, before another program can. Fails, naming the
  // address, when another program holds it already. Call from the thread that
  // started the server.
  Result<void> hold_every_address();

  // Builds the answer for one request; used by the server threads.
  void answer(const httplib::Request& request, httplib::Response& response) const;

 private:
  // Starts serving a bound listener on a thread of its own.
  Result<void> run(httplib::Server& listener);

  const AssetBundle& bundle_;
  const std::string policy_;
  const ServerLimits limits_;
  PlayerHostTickets* tickets_ = nullptr;
  std::uint16_t port_ = 0;
  bool holds_ipv6_ = false;
  std::vector<std::unique_ptr<httplib::Server>> listeners_;
  std::vector<std::thread> threads_;
};

// Whether a request's Host header (or, for a target in absolute form, the target's
// authority) names this server: "localhost", "127.0.0.1" or "[::1]" with `port`.
// Anything else could be a page of another site that a DNS answer pointed at us.
bool is_own_host(std::string_view host, std::uint16_t port);

// The entry page of the player host with `proof` put in at the top of its head, as
// `<meta name="panelora-host-proof" content="…">`; the page is returned unchanged
// when it has no head.
std::string with_host_proof(std::string_view page, std::string_view proof);

}  // namespace panelora::server
