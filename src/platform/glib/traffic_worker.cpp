#include "platform/glib/traffic_worker.hpp"

#include <pthread.h>

#include <memory>
#include <optional>

namespace panelora::platform {
namespace {

struct Delivery {
  std::function<void(Result<traffic::TrafficSample>)> done;
  std::optional<Result<traffic::TrafficSample>> result;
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
  for (auto& job : jobs_) g_main_context_unref(job.context);
}

void TrafficWorker::sample(std::function<void(Result<traffic::TrafficSample>)> done) {
  GMainContext* context = g_main_context_ref_thread_default();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(done), context});
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void TrafficWorker::run() {
  // A name of its own lets the sampling cost be read from /proc/<pid>/task.
  pthread_setname_np(pthread_self(), "traffic");
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    auto* delivery = new Delivery{std::move(job.done), sampler_()};
    // Idle sources of one priority are dispatched in the order they were added,
    // so answers reach the page in the order of its calls.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, deliver, delivery, free_delivery);
    g_source_attach(source, job.context);
    g_source_unref(source);
    g_main_context_unref(job.context);
  }
}

}  // namespace panelora::platform
