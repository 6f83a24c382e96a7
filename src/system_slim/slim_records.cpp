#include "system_slim/slim_records.h"

#include <exception>

#include "core/log.h"

namespace marsolin::system_slim {
namespace {
const diag::Logger g_log("varnwick_lib::system_slim");
}

void to_json(Json& j, const WinsxsAnalyzeResult& r) {
  j = Json::object();
  j["reclaimable_size"] = r.reclaimable_size;
  j["cleanup_recommended"] = r.cleanup_recommended;
  j["reclaimable_packages"] = r.reclaimable_packages;
  j["analysis_succeeded"] = r.analysis_succeeded;
}

void to_json(Json& j, const SystemSlimItem& item) {
  j = Json::object();
  j["id"] = item.id;
  j["name"] = item.name;
  j["description"] = item.description;
  j["warning"] = item.warning;
  j["status_text"] = item.status_text;
  j["enabled"] = item.enabled;
  j["size"] = item.size;
  j["actionable"] = item.actionable;
  j["action_text"] = item.action_text;
  j["analyzing"] = item.analyzing;
}

void emit_slim_progress(EventSink& sink, const Clock& clock, std::string_view item_id, std::string_view phase,
                        std::string_view message, std::uint8_t percent, std::string_view status,
                        std::chrono::steady_clock::time_point start) {
  Json payload = Json::object();
  payload["item_id"] = item_id;
  payload["phase"] = phase;
  payload["message"] = message;
  payload["percent"] = percent;
  payload["status"] = status;
  payload["elapsed_ms"] = elapsed_ms(start, clock.monotonic());
  try {
    sink.emit(k_progress_event, payload);
  } catch (const std::exception& e) {
    g_log.warn("发送系统瘦身进度失败: {}", e.what());
  }
}

}  // namespace marsolin::system_slim
