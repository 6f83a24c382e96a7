#include "core/parallel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <thread>

namespace marsolin::tasks {
namespace {

// Threads that ran at least one item: each counts itself once.
std::atomic<int> g_threads_seen{0};
void note_thread() {
  thread_local bool counted = false;
  if (!counted) {
    counted = true;
    ++g_threads_seen;
  }
}

TEST(LoopHelpers, NestedLoopsRunEveryItemOnceOnKeptThreads) {
  constexpr std::size_t outer = 40, middle = 6, inner = 5;
  std::array<std::atomic<int>, outer * middle * inner> runs{};
  g_threads_seen = 0;
  std::thread([&] {
    LoopHelpers helpers(3);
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
  }).join();
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  // The caller and three helpers, whatever the number of loops.
  EXPECT_LE(g_threads_seen.load(), 4);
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
