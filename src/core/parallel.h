#pragma once
// Spreads independent work items over a few threads: the caller's thread
// works too and returns when every item ran. Items are taken one at a time
// from a shared counter, so slow items (a large file) do not hold up others.
#include <cstddef>
#include <functional>

namespace marsolin::tasks {

// Processor count clamped to 2..8.
unsigned default_parallelism();

// Runs fn(i) for every i in [0, count). fn is called from several threads at
// once. The first exception thrown by an item is rethrown after all threads
// ended; the items not yet started are then skipped.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn, unsigned threads = 0);

}  // namespace marsolin::tasks
