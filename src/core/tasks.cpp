#include "core/tasks.h"

#include <algorithm>
#include <system_error>

#include "core/log.h"
#include "core/sync.h"

namespace marsolin::tasks {
namespace {
const diag::Logger g_log("varnwick_lib::runtime");
}

ThreadPool::ThreadPool(std::size_t max_threads) : max_threads_(std::max<std::size_t>(max_threads, 1)) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    // Jobs never started are dropped: their waiters see a cancelled task.
    jobs_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

bool ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    if (stopping_) return false;
    if (idle_ <= jobs_.size() && threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error& e) {
        // Queued work still runs on the workers there are; with none, nothing would run it.
        if (threads_.empty()) {
          g_log.error("无法启动后台线程: {}", e.what());
          return false;
        }
      }
    }
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

std::size_t ThreadPool::started() {
  std::lock_guard guard(lock_);
  return threads_.size();
}

std::size_t ThreadPool::idle() {
  std::lock_guard guard(lock_);
  return idle_;
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock guard(lock_);
      // Idle workers live as long as the program: a lost wake-up costs at most a second.
      ++idle_;
      sync::wait_until(
          wake_, guard, [this] { return stopping_ || !jobs_.empty(); }, std::chrono::seconds(1));
      --idle_;
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      // A body must answer on its own; this only keeps the pool alive.
      g_log.error("后台任务异常退出: {}", describe_panic(std::current_exception()));
    }
  }
}

ThreadPool& worker_pool() {
  static ThreadPool pool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 16));
  return pool;
}

ThreadPool& blocking_pool() {
  // Bodies wait on this pool from the workers, so it is the larger one.
  static ThreadPool pool(32);
  return pool;
}

void spawn(std::function<void()> task) {
  if (!worker_pool().post(std::move(task))) g_log.warn("运行时已关闭，任务未启动");
}

std::string describe_panic(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {}
  return "task panicked";
}

}  // namespace marsolin::tasks
