#pragma once
// The stage-timing record scans report ("stage", "duration_ms") and the
// whole-millisecond clock reading they are filled from.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace marsolin {

struct StageDuration {
  std::string stage;
  std::uint64_t duration_ms = 0;
};

void to_json(Json& j, const StageDuration& s);

// Whole milliseconds since `since` (truncated; 0 if the clock went back).
std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point since);

// Appends `stage` with the whole milliseconds since `since`.
void push_stage_duration(std::vector<StageDuration>& stages, std::string stage,
                         std::chrono::steady_clock::time_point since);

// Milliseconds as seconds with one decimal ("1.2"), as the scan logs print them.
std::string seconds_text(std::uint64_t ms);

}  // namespace marsolin
