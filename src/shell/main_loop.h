#pragma once
// The main thread's loop: runs the jobs other threads hand to it (the
// synchronous commands, the window operations) one after another, and
// dispatches the thread's window messages, until someone asks it to end.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/handle.h"

namespace marsolin::shell {

class MainLoop {
 public:
  MainLoop();

  // Queues a job for the main thread; false once the loop has ended (the job is dropped).
  bool post(std::function<void()> job);
  // Ends the loop with `code` (the first request wins); from any thread.
  void quit(int code);
  bool quitting() const;

  // Runs jobs and window messages until `quit`; answers the exit code.
  int run();

 private:
  void run_jobs();

  mutable std::mutex lock_;
  std::deque<std::function<void()>> jobs_;
  std::optional<int> exit_code_;
  bool ended_ = false;
  bool waiting_ = false;  // the loop is (about to be) asleep: a new job must wake it
  platform::unique_handle wake_;
};

}  // namespace marsolin::shell
