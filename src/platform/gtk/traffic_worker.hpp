#pragma once
#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "traffic/kernel_sampler.hpp"

namespace panelora::platform {

// Answers the traffic commands on one worker thread, one after another, so running
// `nettop`, reading /proc and the kernel's socket dump never hold up the window.
// Each answer is handed back to the main loop of the thread that made the call.
// At most one batch per command waits to start: a call that finds one joins it, so
// a page that polls faster than the answers come costs no more than one answer per
// command, and the queue stays bounded whatever the page does.
class TrafficWorker final : public traffic::TrafficCounters {
 public:
  using Work = std::function<Result<nlohmann::json>(traffic::TrafficQuery)>;

  // `work` runs on the worker thread only.
  explicit TrafficWorker(Work work) : work_(std::move(work)) {}
  // Waits for an answer in progress; answers not yet delivered are dropped.
  ~TrafficWorker() override;

  void answer(traffic::TrafficQuery query,
              std::function<void(Result<nlohmann::json>)> done) override;

 private:
  struct Waiter {
    std::function<void(Result<nlohmann::json>)> done;
    GMainContext* context;  // owned reference
  };
  struct Batch {
    traffic::TrafficQuery query;
    std::vector<Waiter> waiters;
  };

  void run();

  Work work_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Batch> batches_;  // waiting to start, at most one per query
  bool stopping_ = false;
  std::thread thread_;  // started with the first call
};

}  // namespace panelora::platform
