#include "core/stage_timing.h"

#include <cstdio>

namespace marsolin {

void to_json(Json& j, const StageDuration& s) {
  j = Json::object();
  j["stage"] = s.stage;
  j["duration_ms"] = s.duration_ms;
}

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point since) {
  auto d = std::chrono::steady_clock::now() - since;
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void push_stage_duration(std::vector<StageDuration>& stages, std::string stage,
                         std::chrono::steady_clock::time_point since) {
  stages.push_back({std::move(stage), whole_ms_since(since)});
}

std::string seconds_text(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
  return text;
}

}  // namespace marsolin
