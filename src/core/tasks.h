#pragma once
// The asynchronous runtime: a fixed pool of workers for command bodies and a
// separate pool for blocking work (walks, registry, child processes). A body
// waits for its blocking work; work that throws or never runs (the pool shut
// down) comes back as a task failure with a description, never as a throw.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/result.h"

namespace marsolin::tasks {

// Workers start when queued work finds none idle, up to `max_threads`, so a
// program that runs one command pays for one thread, not the whole pool.
class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues a job; returns false once the pool is shutting down, or when
  // no worker could be started to run it.
  bool post(std::function<void()> job);
  // Workers started so far.
  std::size_t started();
  // Workers waiting for a job.
  std::size_t idle();

 private:
  void work();

  const std::size_t max_threads_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

ThreadPool& worker_pool();
ThreadPool& blocking_pool();

// Starts a command body on the worker pool and returns at once (detached).
void spawn(std::function<void()> task);

// The runtime's description of a job that threw.
std::string describe_panic(std::exception_ptr failure);
inline constexpr const char* k_cancelled_description = "task was cancelled";

namespace detail {
template <class T>
struct flatten {
  using type = T;
};
template <class T>
struct flatten<Result<T>> {
  using type = T;
};
}  // namespace detail

// Runs `fn` on the blocking pool and waits for it. When fn itself returns a
// Result, its own error passes unchanged; a throw or a cancelled job becomes
// `failure_prefix` + the runtime's description.
template <class F>
auto run_blocking(std::string failure_prefix, F&& fn)
    -> Result<typename detail::flatten<std::invoke_result_t<F&>>::type> {
  using R = std::invoke_result_t<F&>;
  auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto done = job->get_future();
  if (!blocking_pool().post([job] { (*job)(); })) {
    return err(failure_prefix + k_cancelled_description);
  }
  try {
    if constexpr (std::is_void_v<R>) {
      done.get();
      return {};
    } else {
      return done.get();
    }
  } catch (const std::future_error&) {
    return err(failure_prefix + k_cancelled_description);
  } catch (...) {
    return err(failure_prefix + describe_panic(std::current_exception()));
  }
}

}  // namespace marsolin::tasks
