#pragma once
// Condition waits that cannot hang on a lost wake-up. Under Wine the
// winpthreads broadcast was seen to leave waiters asleep (a pool's shutdown
// then never finished), so every wait re-checks its predicate on its own.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace marsolin::sync {

inline constexpr std::chrono::milliseconds k_recheck_interval{50};

// `recheck` bounds how late a lost wake-up is noticed; threads that idle for
// the program's whole life take a longer one, so they do not keep waking.
template <class Predicate>
void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Predicate ready,
                std::chrono::milliseconds recheck = k_recheck_interval) {
  while (!cv.wait_for(lock, recheck, ready)) {}
}

}  // namespace marsolin::sync
