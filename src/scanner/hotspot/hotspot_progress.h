#pragma once
// What the folder-size scan shares between its worker and its engines: the
// process-wide cancel flag and the progress notices of the table engine.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/event_sink.h"

namespace marsolin::scanner::hotspot {

// Set by `cancel_hotspot_scan`, cleared when a whole-drive scan starts; only
// whole-drive scans read it.
std::atomic<bool>& hotspot_cancel_flag();

// Sets the flag (command `cancel_hotspot_scan`).
void cancel_hotspot_scan();

struct HotspotProgressContext {
  EventSink* app = nullptr;  // no events without one
  std::uint64_t first_level_count = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// One notice of the table engine or of its reader.
struct HotspotNotice {
  std::string message;
  std::string detail;
  std::string stage;
  std::uint64_t count = 0;
  std::uint64_t stage_ms = 0;
};

// Sends "hotspot-scan:progress" with backend "mft"; nothing without a handle.
void emit_hotspot_progress(const HotspotProgressContext& context, HotspotNotice notice);

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since);

}  // namespace marsolin::scanner::hotspot
