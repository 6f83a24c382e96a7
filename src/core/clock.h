#pragma once
// The program's one source of time, passed in with the services: a
// monotonic clock for durations and deadlines, the system clock for what is
// written to disk. Tests hand in a clock they move, so nothing waits.
#include <chrono>
#include <cstdint>

namespace marsolin {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
  virtual std::chrono::system_clock::time_point system() const = 0;
};

class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point system() const override { return std::chrono::system_clock::now(); }
};

// Whole milliseconds from `start` to `now`, 0 when `now` lies before it.
inline std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start,
                                std::chrono::steady_clock::time_point now) {
  if (now <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

}  // namespace marsolin
