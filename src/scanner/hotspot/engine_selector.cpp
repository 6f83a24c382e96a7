#include "scanner/hotspot/engine_selector.h"

#include "core/log.h"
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
    WalkSizes w =
        walk_directory_sizes(request.root, request.walk_depth, request.cancel ? *request.cancel : never, true);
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
  return {&table_folder_size_engine(), &walk_folder_size_engine(), &mft::system_volume_facts()};
}

mft::VolumeEngineChoice hotspot_engine_choice(char drive_letter, const HotspotEngineSetup& setup) {
  auto choice = mft::choose_volume_engine(drive_letter, *setup.facts);
  g_log.info("[引擎选择] 管理员: {}, NTFS: {} → {}", choice.elevated, choice.ntfs,
             choice.table() ? "MFT 直读" : "常规遍历");
  return choice;
}

EngineChoice select_hotspot_engine(const DriveMeasureRequest& request, const mft::VolumeEngineChoice& choice,
                                   const HotspotEngineSetup& setup) {
  const char d = request.drive_letter;
  mft::TableOrWalk<FolderSizeMap> engines{
      .table =
          [&] {
            g_log.info("[引擎选择] 使用 MFT 直读引擎扫描 {}:", d);
            auto map = setup.table->measure_drive(request);
            if (map) g_log.info("[引擎选择] MFT 扫描成功，{} 个目录", map->size());
            return map;
          },
      // Every failure walks, a cancel included: the walk then stops at once.
      .walk =
          [&](const mft::WalkReason& why) {
            if (why.cause == mft::WalkCause::TableFailed) {
              g_log.warn("[引擎选择] MFT 扫描失败，自动降级到 {}: {}", k_walk_word, why.table_error);
            } else {
              g_log.info("[引擎选择] 使用 {} 常规遍历扫描 {}:", k_walk_word, d);
            }
            return setup.walk->measure_drive(request);
          },
  };
  auto run = mft::run_table_or_walk(choice, engines);
  const HotspotEngine engine = run.engine == mft::VolumeEngine::Table ? HotspotEngine::Mft : HotspotEngine::Walk;
  return {run.answer ? std::move(*run.answer) : FolderSizeMap{}, engine};
}

EngineChoice select_hotspot_engine(const DriveMeasureRequest& request, const HotspotEngineSetup& setup) {
  return select_hotspot_engine(request, hotspot_engine_choice(request.drive_letter, setup), setup);
}

}  // namespace marsolin::scanner::hotspot
