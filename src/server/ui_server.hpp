#pragma once
// The HTTP server that serves the page bundle on the loopback interface.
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

class UiServer {
 public:
  // Serves `bundle` and nothing else; every answer carries `content_security_policy`
  // (src/server/content_policy.hpp) unless it is empty.
  explicit UiServer(const AssetBundle& bundle, std::string content_security_policy = {});
  ~UiServer();
  UiServer(const UiServer&) = delete;
  UiServer& operator=(const UiServer&) = delete;

  // Binds 127.0.0.1 and, where the machine has IPv6 loopback, ::1 (both are
  // "localhost") on `port`, or on a free port when `port` is 0, and starts serving
  // on background threads. Answers the bound port, or why it could not listen.
  Result<std::uint16_t> start(std::uint16_t port);
  void stop();

  // Builds the answer for one request; used by the server threads.
  void answer(const httplib::Request& request, httplib::Response& response) const;

 private:
  const AssetBundle& bundle_;
  const std::string policy_;
  std::vector<std::unique_ptr<httplib::Server>> listeners_;
  std::vector<std::thread> threads_;
};

}  // namespace panelora::server
