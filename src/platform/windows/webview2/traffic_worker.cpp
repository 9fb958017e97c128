#include "platform/windows/webview2/traffic_worker.hpp"

#include <algorithm>

namespace panelora::platform::windows {

TrafficWorker::~TrafficWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TrafficWorker::set_poster(PostToWindow post) { post_ = std::move(post); }

void TrafficWorker::answer(traffic::TrafficQuery query,
                           std::function<void(Result<nlohmann::json>)> done) {
  if (!post_) {
    done(Error{"the traffic counters are not ready"});
    return;
  }
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  // A call that finds a batch of its command waiting joins it.
  auto waiting = std::find_if(batches_.begin(), batches_.end(),
                              [query](const Batch& batch) { return batch.query == query; });
  if (waiting == batches_.end()) {
    batches_.push_back(Batch{query, {}});
    waiting = std::prev(batches_.end());
  }
  waiting->waiters.push_back(std::move(done));
  wake_.notify_one();
}

void TrafficWorker::run() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !batches_.empty(); });
      if (stopping_) return;
      batch = std::move(batches_.front());
      batches_.pop_front();
    }
    auto result = std::make_shared<Result<nlohmann::json>>(work_(batch.query));
    for (auto& waiter : batch.waiters) {
      post_([waiter = std::move(waiter), result] { waiter(*result); });
    }
  }
}

}  // namespace panelora::platform::windows
