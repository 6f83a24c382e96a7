#include "shell/main_loop.h"

#include <windows.h>

#include <utility>

namespace marsolin::shell {

MainLoop::MainLoop() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

bool MainLoop::post(std::function<void()> job) {
  bool wake = false;
  {
    std::lock_guard lock(lock_);
    if (ended_ || exit_code_) return false;
    jobs_.push_back(std::move(job));
    // A loop still at work takes the job before it waits: no wake-up needed.
    wake = std::exchange(waiting_, false);
  }
  if (wake) ::SetEvent(wake_.get());
  return true;
}

void MainLoop::quit(int code) {
  {
    std::lock_guard lock(lock_);
    if (!exit_code_) exit_code_ = code;
  }
  ::SetEvent(wake_.get());
}

bool MainLoop::quitting() const {
  std::lock_guard lock(lock_);
  return exit_code_.has_value();
}

void MainLoop::run_jobs() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(lock_);
      if (jobs_.empty() || exit_code_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

int MainLoop::run() {
  HANDLE wake = wake_.get();
  for (;;) {
    run_jobs();
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    {
      std::lock_guard lock(lock_);
      if (exit_code_) {
        ended_ = true;
        jobs_.clear();  // their waiters are told nothing came and answer that the app is ending
        return *exit_code_;
      }
      if (!jobs_.empty()) continue;
      waiting_ = true;
    }
    ::MsgWaitForMultipleObjects(1, &wake, FALSE, INFINITE, QS_ALLINPUT);
    std::lock_guard lock(lock_);
    waiting_ = false;
  }
}

}  // namespace marsolin::shell
