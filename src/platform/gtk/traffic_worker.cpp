#include "platform/gtk/traffic_worker.hpp"

#include <pthread.h>

#include <algorithm>
#include <optional>

namespace panelora::platform {
namespace {

struct Delivery {
  std::function<void(Result<nlohmann::json>)> done;
  std::optional<Result<nlohmann::json>> result;
};

gboolean deliver(gpointer data) {
  auto& delivery = *static_cast<Delivery*>(data);
  delivery.done(std::move(*delivery.result));
  return G_SOURCE_REMOVE;
}

void free_delivery(gpointer data) { delete static_cast<Delivery*>(data); }

}  // namespace

TrafficWorker::~TrafficWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (auto& batch : batches_) {
    for (auto& waiter : batch.waiters) g_main_context_unref(waiter.context);
  }
}

void TrafficWorker::answer(traffic::TrafficQuery query,
                           std::function<void(Result<nlohmann::json>)> done) {
  Waiter waiter{std::move(done), g_main_context_ref_thread_default()};
  {
    std::lock_guard lock(mutex_);
    auto waiting = std::find_if(batches_.begin(), batches_.end(),
                                [query](const Batch& batch) { return batch.query == query; });
    if (waiting != batches_.end()) {
      waiting->waiters.push_back(std::move(waiter));
      return;  // the worker is already on its way to that batch
    }
    batches_.push_back({query, {}});
    batches_.back().waiters.push_back(std::move(waiter));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void TrafficWorker::run() {
  // A name of its own lets the sampling cost be read from /proc/<pid>/task.
  pthread_setname_np(pthread_self(), "traffic");
  while (true) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !batches_.empty(); });
      if (stopping_) return;
      batch = std::move(batches_.front());
      batches_.pop_front();
    }
    const Result<nlohmann::json> result = work_(batch.query);
    for (auto& waiter : batch.waiters) {
      auto* delivery = new Delivery{std::move(waiter.done), result};
      // Idle sources of one priority are dispatched in the order they were added,
      // so answers reach the page in the order of its calls.
      GSource* source = g_idle_source_new();
      g_source_set_priority(source, G_PRIORITY_DEFAULT);
      g_source_set_callback(source, deliver, delivery, free_delivery);
      g_source_attach(source, waiter.context);
      g_source_unref(source);
      g_main_context_unref(waiter.context);
    }
  }
}

}  // namespace panelora::platform
