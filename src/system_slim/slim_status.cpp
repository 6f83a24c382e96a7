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

std::vector<SystemSlimItem> winsxs_status_items(ComponentStore* store, std::shared_ptr<EventSink> sink, bool is_admin,
                                                bool force_refresh) {
  std::optional<WinsxsAnalyzeResult> result;
  bool analysing = false;
  if (store) {
    if (!is_admin) {
      result = store->fresh_result();
      if (!result) result = store->read_cache();
    } else if (!force_refresh && (result = store->fresh_result())) {
      analysing = false;
    } else {
      result = force_refresh ? store->last_result() : std::nullopt;
      if (!result) result = store->read_cache();
      // Analysing whatever start_analysis answers: a running analysis or a
      // cleanup will bring a new result too.
      store->start_analysis(std::move(sink));
      analysing = true;
    }
  }
  return build_winsxs_items(result.value_or(WinsxsAnalyzeResult{}), analysing, std::nullopt);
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
