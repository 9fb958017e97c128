#pragma once
#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "traffic/kernel_sampler.hpp"

namespace panelora::platform {

// Runs traffic samples on one worker thread, one after another, so reading /proc
// and the kernel's socket dump never holds up the window. Each answer is handed
// back to the main loop of the thread that made the call, in the order of the calls.
class TrafficWorker final : public traffic::TrafficCounters {
 public:
  using Sampler = std::function<Result<traffic::TrafficSample>()>;

  // `sampler` runs on the worker thread only.
  explicit TrafficWorker(Sampler sampler) : sampler_(std::move(sampler)) {}
  // Waits for a sample in progress; answers not yet delivered are dropped.
  ~TrafficWorker() override;

  void sample(std::function<void(Result<traffic::TrafficSample>)> done) override;

 private:
  struct Job {
    std::function<void(Result<traffic::TrafficSample>)> done;
    GMainContext* context;  // owned reference
  };

  void run();

  Sampler sampler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // started with the first call
};

}  // namespace panelora::platform
