#pragma once
// Spreads independent work items over a few threads: the caller's thread
// works too and returns when every item ran. Items are taken one at a time
// from a shared counter, so slow items (a large file) do not hold up others.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace marsolin::tasks {

// Processor count clamped to 2..8.
unsigned default_parallelism();

// Runs fn(i) for every i in [0, count). fn is called from several threads at
// once. The first exception thrown by an item is rethrown after all threads
// ended; the items not yet started are then skipped.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn, unsigned threads = 0);

// Helper threads kept across many parallel loops, for work that runs loops
// by the hundred (a thread start costs about a millisecond under Wine).
// Loops may nest and run side by side: the calling thread always works on
// its own loop, so a loop ends even when every helper is busy elsewhere.
// Helpers start with the first loop and end with the object.
class LoopHelpers {
 public:
  explicit LoopHelpers(unsigned helpers);
  ~LoopHelpers();
  LoopHelpers(const LoopHelpers&) = delete;
  LoopHelpers& operator=(const LoopHelpers&) = delete;

  // As parallel_for, with the free helpers joining the calling thread.
  void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn);
  // Helpers started so far.
  std::size_t started();

 private:
  struct Loop;
  void start_helpers();
  void help();
  Loop* loop_with_items();

  const unsigned wanted_;
  std::mutex lock_;
  std::condition_variable wake_;          // a loop was opened, or the helpers must end
  std::condition_variable left_;          // a helper left a loop
  std::vector<Loop*> open_;               // loops with items not yet taken
  std::atomic<std::uint64_t> opened_{0};  // loops opened so far
  unsigned sleeping_ = 0;                 // helpers blocked on wake_
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace marsolin::tasks
