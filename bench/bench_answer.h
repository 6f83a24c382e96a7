#pragma once
// What the Windows side of a benchmark shares: its times, taken inside the
// process, and its one answer, a line of JSON on standard output that the
// run script reads ({"error": ...} and exit code 1 when it failed).
#include <chrono>
#include <cstdio>
#include <string>

#include "core/json.h"

namespace marsolin::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline int answer(const Json& out, int code = 0) {
  std::string text = out.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return code;
}

inline int failed(const std::string& why) { return answer(Json{{"error", why}}, 1); }

}  // namespace marsolin::bench
