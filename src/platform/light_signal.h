#pragma once
// A flag one thread raises once and others wait for, on a slim lock and a
// condition variable: no kernel object is made or waited on, so a bridge
// call's hand-off to the main thread and back costs no trip to the system
// (under Wine, none to its server, which every caller shares).
#include <chrono>

namespace marsolin::platform {

class LightSignal {
 public:
  LightSignal() = default;
  LightSignal(const LightSignal&) = delete;
  LightSignal& operator=(const LightSignal&) = delete;

  // Raises the flag and wakes every waiter; what the raiser wrote before is
  // seen by a waiter that returns true.
  void raise();
  // True once raised; false when `patience` ran out first.
  bool wait_for(std::chrono::milliseconds patience);

 private:
  void* lock_ = nullptr;   // an SRWLOCK, whose initial state is all zero
  void* ready_ = nullptr;  // a CONDITION_VARIABLE, likewise
  bool raised_ = false;
};

}  // namespace marsolin::platform
