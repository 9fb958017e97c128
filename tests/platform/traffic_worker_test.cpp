#include "platform/gtk/traffic_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace panelora::platform {
namespace {

using traffic::TrafficQuery;

// A main context of the test's own, pushed as the thread's default for its life.
class CallerLoop {
 public:
  CallerLoop() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~CallerLoop() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  CallerLoop(const CallerLoop&) = delete;
  CallerLoop& operator=(const CallerLoop&) = delete;

  // Runs the loop until `done` holds, for at most ten seconds.
  template <class F>
  void run_until(F done) {
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(context_, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  GMainContext* context_;
};

std::string text_of(const Result<nlohmann::json>& result) {
  return result ? result.value().dump() : result.error();
}

TEST(TrafficWorker, AnswersOffTheCallingThreadAndDeliversThereInOrder) {
  CallerLoop loop;
  const auto caller = std::this_thread::get_id();
  std::vector<std::thread::id> worked_on;
  int next = 0;
  TrafficWorker worker([&](TrafficQuery) -> Result<nlohmann::json> {
    worked_on.push_back(std::this_thread::get_id());
    if (++next == 2) return Error{"Failed to read traffic counters: test"};
    return nlohmann::json(next);
  });

  std::vector<std::string> answers;
  std::vector<std::thread::id> answered_on;
  for (int i = 0; i < 3; ++i) {
    worker.answer(TrafficQuery::kAllProcesses, [&](Result<nlohmann::json> result) {
      answered_on.push_back(std::this_thread::get_id());
      answers.push_back(text_of(result));
    });
    // One call at a time here, so none of them joins another.
    loop.run_until([&] { return answers.size() == static_cast<std::size_t>(i + 1); });
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"1", "Failed to read traffic counters: test", "3"}));
  for (const auto& id : worked_on) EXPECT_NE(id, caller);
  for (const auto& id : answered_on) EXPECT_EQ(id, caller);
}

// A page polling faster than answers come must not pile work up behind a slow one.
TEST(TrafficWorker, CallsThatArriveWhileOneWaitsShareItsAnswer) {
  CallerLoop loop;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  std::vector<TrafficQuery> worked;
  TrafficWorker worker([&](TrafficQuery query) -> Result<nlohmann::json> {
    worked.push_back(query);
    const int number = ++started;
    if (number == 1) released.wait();  // the first answer is slow
    return nlohmann::json(number);
  });

  std::vector<std::string> all_answers;
  std::vector<std::string> own_answers;
  const auto ask = [&](TrafficQuery query) {
    worker.answer(query, [&, query](Result<nlohmann::json> result) {
      (query == TrafficQuery::kAllProcesses ? all_answers : own_answers).push_back(text_of(result));
    });
  };
  ask(TrafficQuery::kAllProcesses);
  while (started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // While the first is being answered: four more polls of one command, two of the other.
  for (int i = 0; i < 4; ++i) ask(TrafficQuery::kAllProcesses);
  ask(TrafficQuery::kOwnProcess);
  ask(TrafficQuery::kOwnProcess);
  release.set_value();

  loop.run_until([&] { return all_answers.size() == 5 && own_answers.size() == 2; });
  EXPECT_EQ(worked,
            (std::vector<TrafficQuery>{TrafficQuery::kAllProcesses, TrafficQuery::kAllProcesses,
                                       TrafficQuery::kOwnProcess}));
  EXPECT_EQ(all_answers, (std::vector<std::string>{"1", "2", "2", "2", "2"}));
  EXPECT_EQ(own_answers, (std::vector<std::string>{"3", "3"}));
}

}  // namespace
}  // namespace panelora::platform
