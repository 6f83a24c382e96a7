#include "scanner/junk/deep_junk_progress.h"

#include <algorithm>
#include <exception>

#include "core/log.h"

namespace marsolin::scanner::junk {
namespace {
const diag::Logger g_log("varnwick_lib::scanner::deep_junk");
const diag::Logger g_command_log("varnwick_lib::commands::scan");
}  // namespace

std::atomic<bool>& deep_scan_cancelled() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<std::uint32_t>& deep_scan_max_depth() {
  static std::atomic<std::uint32_t> depth{16};
  return depth;
}

std::atomic<std::uint64_t>& deep_scan_emit_wait_ms() {
  static std::atomic<std::uint64_t> waited{0};
  return waited;
}

std::uint32_t deep_scan_depth_for(std::optional<std::uint32_t> max_depth) {
  if (!max_depth) return 16;
  if (*max_depth == 0) return 1;
  return std::min<std::uint32_t>(*max_depth, 24);
}

void emit_deep_junk_progress(EventSink* app, const std::string& stage, const std::string& drive_letter,
                             const std::string& message, std::uint64_t processed, std::uint64_t matched,
                             std::chrono::steady_clock::time_point scan_start) {
  if (!app) return;
  DeepJunkProgress p{stage, drive_letter, message, processed, matched, whole_ms_since(scan_start)};
  Json payload = p;
  auto before = std::chrono::steady_clock::now();
  try {
    app->emit(k_deep_progress_event, payload);
  } catch (const std::exception& e) {
    g_log.warn("发送垃圾深度扫描进度失败: {}", e.what());
  } catch (...) {
    g_log.warn("发送垃圾深度扫描进度失败: {}", "unknown error");
  }
  deep_scan_emit_wait_ms().fetch_add(whole_ms_since(before));
}

void cancel_deep_junk_scan() {
  g_command_log.info("收到取消深度垃圾扫描请求");
  deep_scan_cancelled().store(true);
}

}  // namespace marsolin::scanner::junk
