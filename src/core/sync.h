#pragma once
// Condition waits that cannot hang on a lost wake-up. Under Wine the
// winpthreads broadcast was seen to leave waiters asleep (a pool's shutdown
// then never finished), so every wait re-checks its predicate on its own.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace marsolin::sync {

inline constexpr std::chrono::milliseconds k_recheck_interval{50};

// `recheck` bounds how late a lost wake-up is noticed; threads that idle for
// the program's whole life take a longer one, so they do not keep waking.
template <class Predicate>
void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Predicate ready,
                std::chrono::milliseconds recheck = k_recheck_interval) {
  while (!cv.wait_for(lock, recheck, ready)) {}
}

// Looks for `ready` for up to `how_long`, yielding in between, before a
// caller blocks: under Wine every block and wake-up is a round trip to the
// server, slower than the handoffs of a busy pipeline or loop.
template <class Ready>
bool poll_for(Ready ready, std::chrono::milliseconds how_long) {
  auto until = std::chrono::steady_clock::now() + how_long;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace marsolin::sync
