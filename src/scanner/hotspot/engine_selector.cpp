#include "scanner/hotspot/engine_selector.h"

#include "core/log.h"
#include "platform/system_facts.h"
#include "scanner/hotspot/mft_scanner.h"
#include "scanner/hotspot/walk_sizes.h"

namespace marsolin::scanner::hotspot {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::hotspot_engine::engine_selector");
constexpr const char* k_walk_word = "WalkDir";

class WalkEngine final : public FolderSizeEngine {
 public:
  HotspotEngine kind() const override { return HotspotEngine::Walk; }
  Result<FolderSizeMap> measure_drive(const DriveMeasureRequest& request) override {
    static const std::atomic<bool> never{false};
    WalkSizes w = walk_directory_sizes(request.root, request.walk_depth, request.cancel ? *request.cancel : never, true);
    // The root's entry gives the scanned total, as the table's does.
    if (w.root_totals.file_count > 0) w.folders.emplace(folder_key(request.root), w.root_totals);
    return std::move(w.folders);
  }
};

}  // namespace

FolderSizeEngine& walk_folder_size_engine() {
  static WalkEngine engine;
  return engine;
}

HotspotEngineSetup default_hotspot_engine_setup() {
  return {&table_folder_size_engine(), &walk_folder_size_engine(),
          [] { return platform::system_facts().is_elevated(); }, [](char d) { return is_ntfs_drive(d); }};
}

namespace {

bool choose_walk(char drive_letter, const HotspotEngineSetup& setup) {
  bool elevated = setup.elevated();
  bool ntfs = setup.is_ntfs(drive_letter);
  g_log.info("[引擎选择] 管理员: {}, NTFS: {} → {}", elevated, ntfs, elevated && ntfs ? "MFT 直读" : "常规遍历");
  return !(elevated && ntfs);
}

}  // namespace

bool hotspot_engine_is_walk(char drive_letter, const HotspotEngineSetup& setup) {
  return choose_walk(drive_letter, setup);
}

EngineChoice select_hotspot_engine(const DriveMeasureRequest& request, const HotspotEngineSetup& setup) {
  char d = request.drive_letter;
  if (!choose_walk(d, setup)) {
    g_log.info("[引擎选择] 使用 MFT 直读引擎扫描 {}:", d);
    auto map = setup.table->measure_drive(request);
    if (map) {
      g_log.info("[引擎选择] MFT 扫描成功，{} 个目录", map->size());
      return {std::move(*map), HotspotEngine::Mft};
    }
    g_log.warn("[引擎选择] MFT 扫描失败，自动降级到 {}: {}", k_walk_word, map.error());
  } else {
    g_log.info("[引擎选择] 使用 {} 常规遍历扫描 {}:", k_walk_word, d);
  }
  auto walked = setup.walk->measure_drive(request);
  return {walked ? std::move(*walked) : FolderSizeMap{}, HotspotEngine::Walk};
}

}  // namespace marsolin::scanner::hotspot
