#pragma once
// The records the slimming items share: one component-store analysis, one
// line of the slimming list, and the progress of a long slimming operation.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/event_sink.h"
#include "core/json.h"

namespace marsolin::system_slim {

// One analysis of the component store; all zero and false stands for "no result".
struct WinsxsAnalyzeResult {
  std::uint64_t reclaimable_size = 0;
  bool cleanup_recommended = false;
  std::uint32_t reclaimable_packages = 0;
  bool analysis_succeeded = false;

  bool operator==(const WinsxsAnalyzeResult&) const = default;
};
void to_json(Json& j, const WinsxsAnalyzeResult& r);

struct SystemSlimItem {
  std::string id;
  std::string name;
  std::string description;
  std::string warning;
  std::string status_text;
  bool enabled = false;
  std::uint64_t size = 0;
  bool actionable = false;
  std::string action_text;
  bool analyzing = false;
};
void to_json(Json& j, const SystemSlimItem& item);

inline constexpr std::string_view k_progress_event = "system-slim:progress";
inline constexpr std::string_view k_winsxs_progress_event = "system-slim:winsxs-progress";
inline constexpr std::string_view k_winsxs_ready_event = "system-slim:winsxs-ready";

// Sends one "system-slim:progress" with the time passed since `start`.
void emit_slim_progress(EventSink& sink, const Clock& clock, std::string_view item_id, std::string_view phase,
                        std::string_view message, std::uint8_t percent, std::string_view status,
                        std::chrono::steady_clock::time_point start);

}  // namespace marsolin::system_slim
