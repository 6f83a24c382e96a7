#pragma once
// What the deep scan's threads share: the cancel flag, the configured depth,
// the time spent sending notices, and the notice itself.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/event_sink.h"
#include "scanner/junk/deep_junk_records.h"

namespace marsolin::scanner::junk {

inline constexpr const char* k_deep_progress_event = "junk-clean:progress";

std::atomic<bool>& deep_scan_cancelled();
std::atomic<std::uint32_t>& deep_scan_max_depth();  // 1..24, 16 at start
std::atomic<std::uint64_t>& deep_scan_emit_wait_ms();

// The depth a `maxDepth` argument asks for: 16 when absent, 1 for 0, at most 24.
std::uint32_t deep_scan_depth_for(std::optional<std::uint32_t> max_depth);

// Sends one "junk-clean:progress" notice; a notice that cannot be sent is
// logged and the scan goes on. Without a handle nothing is sent.
void emit_deep_junk_progress(EventSink* app, const std::string& stage, const std::string& drive_letter,
                             const std::string& message, std::uint64_t processed, std::uint64_t matched,
                             std::chrono::steady_clock::time_point scan_start);

void cancel_deep_junk_scan();

}  // namespace marsolin::scanner::junk
