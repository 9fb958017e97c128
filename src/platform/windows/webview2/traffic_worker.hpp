#pragma once
// Answers the traffic commands on a worker thread, one batch per command at a time,
// as the GLib worker does on Linux; each answer is posted back to the window's thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/windows/webview2/main_window.hpp"
#include "traffic/kernel_sampler.hpp"

namespace panelora::platform::windows {

class TrafficWorker final : public traffic::TrafficCounters {
 public:
  using Work = std::function<Result<nlohmann::json>(traffic::TrafficQuery)>;
  explicit TrafficWorker(Work work) : work_(std::move(work)) {}
  ~TrafficWorker() override;
  // Set once the window exists; answers go through it.
  void set_poster(PostToWindow post);
  void answer(traffic::TrafficQuery query,
              std::function<void(Result<nlohmann::json>)> done) override;

 private:
  struct Batch {
    traffic::TrafficQuery query;
    std::vector<std::function<void(Result<nlohmann::json>)>> waiters;
  };
  void run();
  Work work_;
  PostToWindow post_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Batch> batches_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace panelora::platform::windows
