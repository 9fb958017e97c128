#include "platform/glib/traffic_worker.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace panelora::platform {
namespace {

TEST(TrafficWorker, SamplesOffTheCallingThreadAndAnswersThereInOrder) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);

  const auto caller = std::this_thread::get_id();
  std::vector<std::thread::id> sampled_on;
  std::uint64_t next = 0;
  {
    TrafficWorker worker([&]() -> Result<traffic::TrafficSample> {
      sampled_on.push_back(std::this_thread::get_id());
      if (++next == 3) return Error{"Failed to read traffic counters: test"};
      traffic::TrafficSample sample;
      sample.own = {"panelora.1", next, 0};
      return sample;
    });

    std::vector<std::string> answers;
    std::vector<std::thread::id> answered_on;
    for (int i = 0; i < 4; ++i) {
      worker.sample([&](Result<traffic::TrafficSample> result) {
        answered_on.push_back(std::this_thread::get_id());
        answers.push_back(result ? std::to_string(result.value().own.bytes_in) : result.error());
      });
    }
    // Nothing is answered until the caller's main loop runs.
    EXPECT_TRUE(answers.empty());
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (answers.size() < 4 && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(context, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(answers,
              (std::vector<std::string>{"1", "2", "Failed to read traffic counters: test", "4"}));
    for (const auto& id : sampled_on) EXPECT_NE(id, caller);
    for (const auto& id : answered_on) EXPECT_EQ(id, caller);
  }

  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace panelora::platform
