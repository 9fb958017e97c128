#include "server/ui_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "server/content_type.hpp"
#include "server/listen_socket.hpp"
#include "server/path_resolver.hpp"
#include "server/player_host_tickets.hpp"
#include "util/log.hpp"

namespace panelora::server {
namespace {

using Clock = std::chrono::steady_clock;

// How often start() looks whether the server threads are accepting yet.
constexpr std::chrono::milliseconds kStartPoll{1};
// A thread that has not reached its loop by then never will; better to report it.
constexpr std::chrono::seconds kStartTimeout{5};
// A wait on a peer is cut into slices this long, so that stop() is seen at once
// rather than after a slow peer's deadline.
constexpr int kWaitSliceMs = 100;
// Writing an answer may take this long in all; our largest file is well under a
// megabyte, so only a peer that stops reading on purpose comes near it.
constexpr std::chrono::seconds kAnswerDeadline{30};

// When the connection a worker now serves was accepted: its first deadline counts
// from then, not from when a worker got to it.
thread_local Clock::time_point t_accepted_at{};

// httplib's own pool, plus the moment each connection was queued.
class StampedPool final : public httplib::TaskQueue {
 public:
  explicit StampedPool(std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~StampedPool() override { shutdown(); }
  StampedPool(const StampedPool&) = delete;
  StampedPool& operator=(const StampedPool&) = delete;

  void enqueue(std::function<void()> fn) override {
    {
      const std::lock_guard lock(mutex_);
      jobs_.emplace_back(std::move(fn), Clock::now());
    }
    ready_.notify_one();
  }

  void shutdown() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  void work() {
    for (;;) {
      std::pair<std::function<void()>, Clock::time_point> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Queued connections are still served on shutdown: each closes its socket.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      t_accepted_at = job.second;
      job.first();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::function<void()>, Clock::time_point>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One connection's reads end at a deadline, however the peer spaces its bytes; its
// writes have a deadline of their own.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, Clock::time_point read_deadline, const std::atomic<bool>& stopping)
      : sock_(sock),
        read_deadline_(read_deadline),
        write_deadline_(Clock::now() + kAnswerDeadline),
        stopping_(stopping) {}

  bool is_readable() const override { return wait(false, read_deadline_); }
  bool is_writable() const override { return wait(true, write_deadline_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    return receive_some(handle(), ptr, size);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return send_some(handle(), ptr, size);
  }
  // Nothing here looks at the peer's address.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return sock_; }

 private:
  std::uintptr_t handle() const { return static_cast<std::uintptr_t>(sock_); }

  bool wait(bool for_write, Clock::time_point deadline) const {
    while (!stopping_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      const int ready = wait_socket(handle(), for_write,
                                    static_cast<int>(std::min<long long>(left, kWaitSliceMs)));
      if (ready != 0) return ready > 0;
    }
    return false;
  }

  socket_t sock_;
  Clock::time_point read_deadline_;
  Clock::time_point write_deadline_;
  const std::atomic<bool>& stopping_;
};

// httplib's server with our own connection loop: the same requests and answers,
// but every request's headers under a deadline.
class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(ServerLimits limits) : limits_(limits) {
    new_task_queue = [workers = limits.workers] { return new StampedPool(workers); };
  }
  ~GuardedServer() override { stopping_ = true; }
  GuardedServer(const GuardedServer&) = delete;
  GuardedServer& operator=(const GuardedServer&) = delete;

  void halt() {
    stopping_ = true;
    stop();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    auto waiting_since = t_accepted_at == Clock::time_point{} ? Clock::now() : t_accepted_at;
    bool served = false;
    for (size_t left = keep_alive_max_count_; left > 0 && !stopping_; --left) {
      DeadlineStream stream(sock, waiting_since + limits_.header_deadline, stopping_);
      // Before the first byte, an idle connection (the web view keeps a few) costs
      // a wait, never a request.
      if (!stream.is_readable()) break;
      bool closed = false;
      if (!process_request(stream, left == 1, closed, nullptr)) break;
      served = true;
      if (closed) break;
      waiting_since = Clock::now();
    }
    close_connection(static_cast<std::uintptr_t>(sock));
    return served;
  }

  const ServerLimits limits_;
  std::atomic<bool> stopping_{false};
};

std::unique_ptr<GuardedServer> make_listener(const UiServer& owner, ServerLimits limits) {
  auto server = std::make_unique<GuardedServer>(limits);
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

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The host a request names: a target in absolute form names its own (and then the
// Host header does not count); otherwise the one Host header, or none.
std::optional<std::string_view> requested_host(const httplib::Request& request) {
  const std::string_view target = request.target;
  const size_t scheme = target.find("://");
  if (scheme != std::string_view::npos && target.find('/') > scheme) {
    const auto rest = target.substr(scheme + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
  }
  if (request.get_header_value_count("Host") != 1) return std::nullopt;
  const auto& headers = request.headers;
  const auto found = headers.find("Host");
  return std::string_view(found->second);
}

}  // namespace

bool is_own_host(std::string_view host, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  if (!host.ends_with(suffix)) return false;
  const auto name = host.substr(0, host.size() - suffix.size());
  return equals_ignoring_case(name, "localhost") || name == "127.0.0.1" || name == "[::1]";
}

std::string with_host_proof(std::string_view page, std::string_view proof) {
  const size_t head = page.find("<head>");
  if (head == std::string_view::npos) return std::string(page);
  const size_t at = head + std::strlen("<head>");
  std::string out;
  out.reserve(page.size() + proof.size() + 64);
  out.append(page.substr(0, at));
  out.append("<meta name=\"panelora-host-proof\" content=\"");
  out.append(proof);
  out.append("\">");
  out.append(page.substr(at));
  return out;
}

UiServer::UiServer(const AssetBundle& bundle, std::string content_security_policy,
                   ServerLimits limits)
    : bundle_(bundle), policy_(std::move(content_security_policy)), limits_(limits) {}

UiServer::~UiServer() { stop(); }

Result<std::uint16_t> UiServer::start(std::uint16_t port) {
  stop();
  auto v4 = make_listener(*this, limits_);
  int bound = 0;
  if (port == 0) {
    bound = v4->bind_to_any_port("127.0.0.1");
  } else {
    bound = v4->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (bound <= 0) return Error{"cannot listen on 127.0.0.1:" + std::to_string(port)};
  port_ = static_cast<std::uint16_t>(bound);
  listeners_.push_back(std::move(v4));

  if (ipv6_loopback_available()) {
    auto v6 = make_listener(*this, limits_);
    if (!v6->bind_to_port("::1", bound)) {
      listeners_.clear();
      return Error{"cannot listen on [::1]:" + std::to_string(bound)};
    }
    listeners_.push_back(std::move(v6));
  }

  holds_ipv6_ = listeners_.size() > 1;
  for (auto& listener : listeners_) {
    if (auto running = run(*listener); !running) {
      stop();
      return running.error_value();
    }
  }
  return port_;
}

Result<void> UiServer::run(httplib::Server& listener) {
  threads_.emplace_back([server = &listener] { server->listen_after_bind(); });
  // Wait until the thread has entered its accept loop: a stop() that came earlier
  // would find nothing running yet, and the thread would then serve forever.
  const auto deadline = Clock::now() + kStartTimeout;
  while (!listener.is_running()) {
    if (Clock::now() > deadline) return Error{"the server threads did not start"};
    std::this_thread::sleep_for(kStartPoll);
  }
  return {};
}

Result<void> UiServer::hold_every_address() {
  if (listeners_.empty()) return Error{"the server is not running"};
  for (const auto& listener : listeners_) {
    if (!listener->is_running()) return Error{"the server stopped"};
  }
  if (holds_ipv6_ || !ipv6_loopback_available()) return {};
  auto v6 = make_listener(*this, limits_);
  if (!v6->bind_to_port("::1", port_)) {
    return Error{"another program holds [::1]:" + std::to_string(port_)};
  }
  listeners_.push_back(std::move(v6));
  holds_ipv6_ = true;
  return run(*listeners_.back());
}

void UiServer::stop() {
  for (auto& listener : listeners_) static_cast<GuardedServer&>(*listener).halt();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  listeners_.clear();
}

void UiServer::answer(const httplib::Request& request, httplib::Response& response) const {
  // A page of another site that a DNS answer pointed at 127.0.0.1 names its own host:
  // it gets nothing of ours, not even an error page.
  const auto host = requested_host(request);
  if (!host || !is_own_host(*host, port_)) {
    response.status = 421;
    return;
  }
  // The method and the other request headers are not looked at. The HTTP layer would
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
  const std::string_view key = resolved->entry->key;
  std::string text = std::move(body).value();
  if (tickets_ && key == "/index.html" && request.get_param_value_count("nonce") == 1) {
    if (const auto proof = tickets_->redeem(request.get_param_value("nonce"))) {
      text = with_host_proof(text, *proof);
    }
  }
  auto shared = std::make_shared<std::string>(std::move(text));
  // The type of the file that is sent, not of the path asked for: a missing
  // "/logo.svg" answered with the entry page is HTML.
  const std::string type(content_type_for(key, *shared));
  response.status = 200;
  response.set_header("Cache-Control", std::string(cache_control_for(key)));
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
      [key = std::string(key), head = request.method == "HEAD"](bool success) {
        if (!success && !head) {
          log::warning("UI server: the answer for " + key + " could not be sent");
        }
      });
}

}  // namespace panelora::server
