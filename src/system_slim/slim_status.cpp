#include "system_slim/slim_status.h"

#include <optional>

#include "system_slim/winsxs_items.h"

namespace marsolin::system_slim {

void to_json(Json& j, const SystemSlimStatus& status) {
  j = Json::object();
  j["is_admin"] = status.is_admin;
  j["items"] = status.items;
  j["total_reclaimable"] = status.total_reclaimable;
}

namespace {
constexpr const char* k_analysis_not_started = "未能启动组件存储分析：后台任务无法排队，请稍后重新检测";
}

std::vector<SystemSlimItem> winsxs_status_items(ComponentStore* store, std::shared_ptr<EventSink> sink, bool is_admin,
                                                bool force_refresh) {
  std::optional<WinsxsAnalyzeResult> result;
  bool analysing = false;
  bool not_started = false;
  if (store) {
    if (!is_admin) {
      result = store->fresh_result();
      if (!result) result = store->read_cache();
    } else if (!force_refresh && (result = store->fresh_result())) {
      analysing = false;
    } else {
      result = force_refresh ? store->last_result() : std::nullopt;
      if (!result) result = store->read_cache();
      // Analysing when one started or already runs, and while a cleanup
      // runs; an analysis the pool refused would never report.
      not_started = store->start_analysis(std::move(sink)) == ComponentStore::Start::not_queued;
      analysing = !not_started;
    }
  }
  auto items = build_winsxs_items(result.value_or(WinsxsAnalyzeResult{}), analysing, std::nullopt);
  if (not_started) items.front().status_text = k_analysis_not_started;
  return items;
}

SystemSlimStatus system_slim_status(ComponentStore* store, std::shared_ptr<EventSink> sink, bool is_admin,
                                    bool force_refresh, const SlimPlaces& places) {
  SystemSlimStatus status;
  status.is_admin = is_admin;
  auto winsxs = winsxs_status_items(store, std::move(sink), is_admin, force_refresh);
  status.items.push_back(hibernation_status(places.hibernation));
  status.items.insert(status.items.end(), winsxs.begin(), winsxs.end());
  status.items.push_back(paging_file_status(places.page_file));
  status.items.push_back(search_index_status(places.search_index));
  for (const auto& item : status.items) {
    if (item.enabled) status.total_reclaimable += item.size;
  }
  return status;
}

}  // namespace marsolin::system_slim
