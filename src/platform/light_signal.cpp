#include "platform/light_signal.h"

#include <windows.h>

namespace marsolin::platform {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {
PSRWLOCK as_lock(void*& p) { return reinterpret_cast<PSRWLOCK>(&p); }
PCONDITION_VARIABLE as_condition(void*& p) { return reinterpret_cast<PCONDITION_VARIABLE>(&p); }
}  // namespace

void LightSignal::raise() {
  ::AcquireSRWLockExclusive(as_lock(lock_));
  raised_ = true;
  // Woken under the lock: a waiter that returns may free the signal at once.
  ::WakeAllConditionVariable(as_condition(ready_));
  ::ReleaseSRWLockExclusive(as_lock(lock_));
}

bool LightSignal::wait_for(std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  ::AcquireSRWLockExclusive(as_lock(lock_));
  while (!raised_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Woken early or spuriously: the loop measures what is left.
    (void)::SleepConditionVariableSRW(as_condition(ready_), as_lock(lock_), static_cast<DWORD>(left.count()), 0);
  }
  bool raised = raised_;
  ::ReleaseSRWLockExclusive(as_lock(lock_));
  return raised;
}

}  // namespace marsolin::platform
