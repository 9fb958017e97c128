#include "server/ui_server.hpp"

#include <httplib.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "server/content_type.hpp"
#include "server/listen_socket.hpp"
#include "server/path_resolver.hpp"
#include "util/log.hpp"

namespace panelora::server {
namespace {

// The page loads a handful of files at once; a few workers keep one slow peer
// from holding the others up. Handlers read only the immutable bundle.
constexpr size_t kWorkerThreads = 4;

// How often start() looks whether the server threads are accepting yet.
constexpr std::chrono::milliseconds kStartPoll{1};
// A thread that has not reached its loop by then never will; better to report it.
constexpr std::chrono::seconds kStartTimeout{5};

std::unique_ptr<httplib::Server> make_listener(const UiServer& owner) {
  auto server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server->set_socket_options(
      [](socket_t sock) { set_listener_options(static_cast<std::uintptr_t>(sock)); });
  // Every method is answered as a GET of its path, so one handler ahead of the
  // router takes every request.
  server->set_pre_routing_handler(
      [&owner](const httplib::Request& request, httplib::Response& response) {
        owner.answer(request, response);
        return httplib::Server::HandlerResponse::Handled;
      });
  return server;
}

// The build names every file under /assets/ after a hash of its content, and the
// bundle is part of the program: such a file never changes under its name, so a
// reload takes it from the web view's cache. Everything else (the entry page, which
// names the current files, and the icon) is asked for again each time.
std::string_view cache_control_for(std::string_view found_key) {
  return found_key.starts_with("/assets/") ? "max-age=31536000, immutable" : "no-cache";
}

}  // namespace

UiServer::UiServer(const AssetBundle& bundle, std::string content_security_policy)
    : bundle_(bundle), policy_(std::move(content_security_policy)) {}

UiServer::~UiServer() { stop(); }

Result<std::uint16_t> UiServer::start(std::uint16_t port) {
  stop();
  auto v4 = make_listener(*this);
  int bound = 0;
  if (port == 0) {
    bound = v4->bind_to_any_port("127.0.0.1");
  } else {
    bound = v4->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (bound <= 0) return Error{"cannot listen on 127.0.0.1:" + std::to_string(port)};
  listeners_.push_back(std::move(v4));

  if (ipv6_loopback_available()) {
    auto v6 = make_listener(*this);
    if (!v6->bind_to_port("::1", bound)) {
      listeners_.clear();
      return Error{"cannot listen on [::1]:" + std::to_string(bound)};
    }
    listeners_.push_back(std::move(v6));
  }

  for (auto& listener : listeners_) {
    threads_.emplace_back([server = listener.get()] { server->listen_after_bind(); });
  }
  // Wait until every thread has entered its accept loop: a stop() that came earlier
  // would find nothing running yet, and the thread would then serve forever.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (auto& listener : listeners_) {
    while (!listener->is_running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        stop();
        return Error{"the server threads did not start"};
      }
      std::this_thread::sleep_for(kStartPoll);
    }
  }
  return static_cast<std::uint16_t>(bound);
}

void UiServer::stop() {
  for (auto& listener : listeners_) listener->stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  listeners_.clear();
}

void UiServer::answer(const httplib::Request& request, httplib::Response& response) const {
  // The method and the request headers are not looked at. The HTTP layer would
  // otherwise honour "Range" and "Accept-Encoding"; clear what it parsed from them
  // so every answer is the whole, uncompressed body.
  auto& mutable_request = const_cast<httplib::Request&>(request);
  mutable_request.ranges.clear();
  mutable_request.headers.erase("Accept-Encoding");

  const auto target = request.target.empty() ? request.path : request.target;
  const auto resolved = resolve_asset(bundle_, target);
  if (!resolved) {
    response.status = 500;
    return;
  }
  auto body = decompress(*resolved->entry);
  if (!body) {
    log::error(body.error());
    response.status = 500;
    return;
  }
  auto shared = std::make_shared<std::string>(std::move(body).value());
  const std::string type(content_type_for(resolved->path, *shared));
  response.status = 200;
  response.set_header("Cache-Control", std::string(cache_control_for(resolved->entry->key)));
  // On every answer, not only on HTML: any file of ours the web view shows as a
  // document (the icon is SVG) is then held to the same rules.
  if (!policy_.empty()) response.set_header("Content-Security-Policy", policy_);
  // A sized content provider sends the body as it is: the HTTP layer neither
  // compresses it nor chunks it, and a failed send is reported to us.
  response.set_content_provider(
      shared->size(), type,
      [shared](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
      },
      // A HEAD answer never sends the body, which the HTTP layer reports as a failure.
      [key = std::string(resolved->entry->key), head = request.method == "HEAD"](bool success) {
        if (!success && !head) {
          log::warning("UI server: the answer for " + key + " could not be sent");
        }
      });
}

}  // namespace panelora::server
