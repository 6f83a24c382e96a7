#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/sync.h"

namespace marsolin::tasks {

unsigned default_parallelism() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn, unsigned threads) {
  if (count == 0) return;
  if (threads == 0) threads = default_parallelism();
  std::size_t extra = std::min<std::size_t>(threads, count) - 1;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_failure;
  std::mutex failure_lock;
  auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        fn(i);
      } catch (...) {
        std::lock_guard guard(failure_lock);
        if (!first_failure) first_failure = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(extra);
  for (std::size_t t = 0; t < extra; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running finish the work
    }
  }
  work();
  for (auto& h : helpers) h.join();
  if (first_failure) std::rethrow_exception(first_failure);
}

namespace {

// How long a thread polls (yielding) before it blocks. Loops come in quick
// succession; under Wine every block and wake-up is a round trip to the
// server, slow enough that a woken helper found most loops already done.
constexpr auto k_poll_before_blocking = std::chrono::milliseconds(2);

}  // namespace

struct LoopHelpers::Loop {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* fn = nullptr;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_failure;  // under the pool's lock
  std::atomic<unsigned> helping{0};  // changed under the pool's lock

  bool has_items() const { return !failed.load(std::memory_order_relaxed) && next.load() < count; }

  // Runs items until none is left; the first throw ends the taking.
  void work(std::mutex& lock) {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        (*fn)(i);
      } catch (...) {
        std::lock_guard guard(lock);
        if (!first_failure) first_failure = std::current_exception();
        failed = true;
      }
    }
  }
};

LoopHelpers::LoopHelpers(unsigned helpers) : wanted_(helpers) {}

LoopHelpers::~LoopHelpers() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

std::size_t LoopHelpers::started() {
  std::lock_guard guard(lock_);
  return threads_.size();
}

void LoopHelpers::start_helpers() {
  // Under the lock, once: the loops that come later find them waiting.
  while (threads_.size() < wanted_) {
    try {
      threads_.emplace_back([this] { help(); });
    } catch (const std::system_error&) {
      return;  // no more threads to be had: the callers do the work themselves
    }
  }
}

void LoopHelpers::parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  Loop loop;
  loop.count = count;
  loop.fn = &fn;
  bool shared = count >= 2 && wanted_ > 0;
  if (shared) {
    bool wake = false;
    {
      std::lock_guard guard(lock_);
      if (threads_.empty()) start_helpers();
      open_.push_back(&loop);
      ++opened_;
      wake = sleeping_ > 0;
    }
    if (wake) wake_.notify_all();
  }
  loop.work(lock_);
  if (shared) {
    {
      std::lock_guard guard(lock_);
      open_.erase(std::find(open_.begin(), open_.end(), &loop));
    }
    // Helpers still inside finish the items they took.
    if (!sync::poll_for([&] { return loop.helping.load() == 0; }, k_poll_before_blocking)) {
      std::unique_lock guard(lock_);
      sync::wait_until(left_, guard, [&] { return loop.helping.load() == 0; });
    }
    // The last helper may still be inside the lock that let it go.
    std::lock_guard settle(lock_);
  }
  if (loop.first_failure) std::rethrow_exception(loop.first_failure);
}

// The newest loop first: it is the deepest, and its caller waits on it.
LoopHelpers::Loop* LoopHelpers::loop_with_items() {
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if ((*it)->has_items()) return *it;
  }
  return nullptr;
}

void LoopHelpers::help() {
  std::unique_lock guard(lock_);
  for (;;) {
    Loop* loop = loop_with_items();
    if (!loop && !stopping_) {
      std::uint64_t known = opened_.load();
      guard.unlock();
      bool seen = sync::poll_for([&] { return opened_.load() != known || stopping_.load(); }, k_poll_before_blocking);
      guard.lock();
      if (seen) continue;
      ++sleeping_;
      sync::wait_until(wake_, guard, [&] { return stopping_ || (loop = loop_with_items()) != nullptr; });
      --sleeping_;
    }
    if (stopping_) return;
    ++loop->helping;
    guard.unlock();
    loop->work(lock_);
    guard.lock();
    if (--loop->helping == 0) left_.notify_all();
  }
}

}  // namespace marsolin::tasks
