#pragma once
// The slimming list: the five items with their sizes and advice, answered
// at once from what is known; the component store is measured in the
// background when the process is elevated.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/event_sink.h"
#include "core/json.h"
#include "system_slim/component_store.h"
#include "system_slim/hibernation.h"
#include "system_slim/page_file.h"
#include "system_slim/search_index.h"
#include "system_slim/slim_records.h"

namespace marsolin::system_slim {

struct SystemSlimStatus {
  bool is_admin = false;
  std::vector<SystemSlimItem> items;  // hibernation, winsxs, winsxs_resetbase, pagefile, search_index
  std::uint64_t total_reclaimable = 0;
};
void to_json(Json& j, const SystemSlimStatus& status);

// Where the three probes read; a default value is the running system.
struct SlimPlaces {
  HibernationPlaces hibernation;
  PageFilePlaces page_file;
  SearchIndexPlaces search_index;
};

// The two WinSxS items by the last known result; starts (or reuses) the
// background analysis when elevated, unless a fresh result is known and no
// refresh was asked. `store` none: no result, nothing started.
std::vector<SystemSlimItem> winsxs_status_items(ComponentStore* store, std::shared_ptr<EventSink> sink, bool is_admin,
                                                bool force_refresh);

SystemSlimStatus system_slim_status(ComponentStore* store, std::shared_ptr<EventSink> sink, bool is_admin,
                                    bool force_refresh, const SlimPlaces& places = {});

}  // namespace marsolin::system_slim
