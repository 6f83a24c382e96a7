#include "core/parallel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace marsolin::tasks {
namespace {

// The threads that ran at least one item.
std::mutex g_seen_lock;
std::set<std::thread::id> g_threads_seen;
void note_thread() {
  std::lock_guard guard(g_seen_lock);
  g_threads_seen.insert(std::this_thread::get_id());
}

TEST(LoopHelpers, NestedLoopsRunEveryItemOnceOnKeptThreads) {
  constexpr std::size_t outer = 40, middle = 6, inner = 5;
  std::array<std::atomic<int>, outer * middle * inner> runs{};
  g_threads_seen.clear();
  std::thread::id caller;
  std::size_t started = 0;
  std::thread([&] {
    caller = std::this_thread::get_id();
    LoopHelpers helpers(3);
    // Items that wait for each other end only when the caller and all three
    // helpers run one each.
    std::mutex lock;
    std::condition_variable all_in;
    std::set<std::thread::id> arrived;
    helpers.parallel_for(4, [&](std::size_t) {
      note_thread();
      std::unique_lock guard(lock);
      arrived.insert(std::this_thread::get_id());
      all_in.notify_all();
      EXPECT_TRUE(all_in.wait_for(guard, std::chrono::seconds(20), [&] { return arrived.size() == 4; }))
          << arrived.size() << " threads met";
    });
    for (std::size_t o = 0; o < outer; ++o) {
      helpers.parallel_for(middle, [&](std::size_t m) {
        note_thread();
        // A loop inside a loop: its caller works on it while the helpers
        // may all be busy in the outer one.
        helpers.parallel_for(inner, [&](std::size_t i) {
          note_thread();
          ++runs[(o * middle + m) * inner + i];
          std::this_thread::yield();
        });
      });
    }
    started = helpers.started();
  }).join();
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  // The caller and the same three helpers, whatever the number of loops.
  EXPECT_EQ(started, 3u);
  EXPECT_EQ(g_threads_seen.size(), 4u);
  EXPECT_TRUE(g_threads_seen.contains(caller));
}

TEST(LoopHelpers, FirstThrowComesBackAndTheHelpersStayUsable) {
  LoopHelpers helpers(2);
  EXPECT_THROW(helpers.parallel_for(50,
                                    [&](std::size_t i) {
                                      if (i == 3) throw std::runtime_error("boom");
                                    }),
               std::runtime_error);
  std::atomic<int> after{0};
  helpers.parallel_for(20, [&](std::size_t) { ++after; });
  EXPECT_EQ(after.load(), 20);
}

TEST(LoopHelpers, WithoutHelpersTheCallerRunsEveryItem) {
  LoopHelpers helpers(0);
  auto caller = std::this_thread::get_id();
  int ran = 0;
  helpers.parallel_for(7, [&](std::size_t) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    ++ran;
  });
  EXPECT_EQ(ran, 7);
  EXPECT_EQ(helpers.started(), 0u);
}

}  // namespace
}  // namespace marsolin::tasks
