#pragma once
// A clock the test moves: both readings start at fixed points and only
// advance when told, from any thread.
#include <atomic>
#include <chrono>

#include "core/clock.h"

namespace marsolin::test_support {

class FakeClock final : public Clock {
 public:
  // The system reading starts at this Unix second.
  explicit FakeClock(std::int64_t unix_seconds = 1'700'000'000) : system_s_(unix_seconds) {}

  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(1'000'000 + monotonic_ms_.load()));
  }
  std::chrono::system_clock::time_point system() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(system_s_.load()));
  }

  // Moves both readings on.
  void advance(std::chrono::milliseconds by) {
    monotonic_ms_ += by.count();
    system_s_ += std::chrono::duration_cast<std::chrono::seconds>(by).count();
  }
  void set_unix(std::int64_t seconds) { system_s_ = seconds; }

 private:
  std::atomic<std::int64_t> monotonic_ms_{0};
  std::atomic<std::int64_t> system_s_;
};

}  // namespace marsolin::test_support
