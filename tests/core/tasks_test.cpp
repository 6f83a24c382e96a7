#include "core/tasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace marsolin::tasks {
namespace {

TEST(RunBlocking, ValueComesBack) {
  auto r = run_blocking("前缀: ", [] { return 42; });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 42);
}

TEST(RunBlocking, RunsOffTheCallingThread) {
  auto caller = std::this_thread::get_id();
  auto r = run_blocking("前缀: ", [] { return std::this_thread::get_id(); });
  ASSERT_TRUE(r);
  EXPECT_NE(*r, caller);
}

TEST(RunBlocking, OwnErrorPassesUnchanged) {
  auto r = run_blocking("扫描任务异常: ", []() -> Result<int> { return err("磁盘不存在"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "磁盘不存在");
}

TEST(RunBlocking, ThrowBecomesPrefixedTaskFailure) {
  auto r = run_blocking("扫描任务异常: ", []() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "扫描任务异常: task panicked: boom");
}

TEST(RunBlocking, VoidWork) {
  int touched = 0;
  auto r = run_blocking("x: ", [&] { touched = 1; });
  EXPECT_TRUE(r);
  EXPECT_EQ(touched, 1);
}

TEST(ThreadPool, DroppedJobsReadAsCancelled) {
  std::promise<void> gate;
  auto gate_future = gate.get_future().share();
  std::future<void> waiting;
  std::thread release;
  {
    ThreadPool pool(1);
    ASSERT_TRUE(pool.post([gate_future] { gate_future.wait(); }));
    auto job = std::make_shared<std::packaged_task<void()>>([] {});
    waiting = job->get_future();
    ASSERT_TRUE(pool.post([job] { (*job)(); }));
    // The pool shuts down while the second job is still queued: the gate
    // opens only once shutting down has dropped it (its future then holds a
    // broken promise), or after a while, when a pool that kept it would run it.
    release = std::thread([&gate, &waiting] {
      waiting.wait_for(std::chrono::seconds(20));
      gate.set_value();
    });
  }
  release.join();
  EXPECT_THROW(waiting.get(), std::future_error);
}

TEST(ThreadPool, StartsWorkersOnlyForWorkThatFindsNoneIdle) {
  constexpr std::size_t cap = 3;
  ThreadPool pool(cap);
  EXPECT_EQ(pool.started(), 0u);

  // A worker back from its job takes the next one: no second worker.
  for (int round = 0; round < 3; ++round) {
    std::promise<void> ran;
    auto ended = ran.get_future();
    ASSERT_TRUE(pool.post([&ran] { ran.set_value(); }));
    ended.wait();
    // The job's end is seen a moment before its worker waits again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pool.idle() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(pool.idle(), 1u) << round;
    EXPECT_EQ(pool.started(), 1u) << round;
  }

  // Jobs that wait for each other finish only if each gets its own worker.
  std::mutex lock;
  std::condition_variable all_in;
  std::size_t arrived = 0;
  std::vector<std::future<bool>> met;
  for (std::size_t i = 0; i < cap; ++i) {
    auto job = std::make_shared<std::packaged_task<bool()>>([&] {
      std::unique_lock guard(lock);
      ++arrived;
      all_in.notify_all();
      return all_in.wait_for(guard, std::chrono::seconds(20), [&] { return arrived == cap; });
    });
    met.push_back(job->get_future());
    ASSERT_TRUE(pool.post([job] { (*job)(); }));
  }
  for (auto& m : met) EXPECT_TRUE(m.get());

  // More work than the cap queues for the workers there are.
  std::promise<void> gate;
  auto open = gate.get_future().share();
  std::vector<std::future<void>> queued;
  for (std::size_t i = 0; i < 2 * cap; ++i) {
    auto job = std::make_shared<std::packaged_task<void()>>([open] { open.wait(); });
    queued.push_back(job->get_future());
    ASSERT_TRUE(pool.post([job] { (*job)(); }));
  }
  EXPECT_EQ(pool.started(), cap);
  gate.set_value();
  for (auto& q : queued) q.get();
}

}  // namespace
}  // namespace marsolin::tasks
