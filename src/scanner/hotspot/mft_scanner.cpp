#include "scanner/hotspot/mft_scanner.h"

#include <windows.h>

#include <cstdio>
#include <optional>

#include "core/log.h"
#include "core/parallel.h"
#include "core/stage_timing.h"
#include "core/strfmt.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "scanner/hotspot/engine_selector.h"
#include "scanner/hotspot/mft_folder_sizes.h"

namespace marsolin::scanner::hotspot {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::hotspot_engine::mft_scanner");

struct Measured {
  std::uint64_t parent = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;
};

// Length and last write of a file whose record holds no size (links followed).
std::optional<Measured> measure_file(const std::string& path, std::uint64_t parent) {
  auto stat = platform::stat_entry(platform::to_wide(path));
  if (!stat) return std::nullopt;
  Measured m;
  m.parent = parent;
  m.size = stat->size;
  std::uint64_t ticks = stat->last_write_ticks;
  constexpr std::uint64_t k_unix_epoch_ticks = 116'444'736'000'000'000ull;
  m.modified_ms = ticks > k_unix_epoch_ticks ? static_cast<std::int64_t>((ticks - k_unix_epoch_ticks) / 10'000) : 0;
  return m;
}

class TableEngine final : public FolderSizeEngine {
 public:
  HotspotEngine kind() const override { return HotspotEngine::Mft; }
  Result<FolderSizeMap> measure_drive(const DriveMeasureRequest& request) override {
    static const std::atomic<bool> never{false};
    static const HotspotProgressContext silent{};
    return scan_mft_hotspot(request.drive_letter, request.progress ? *request.progress : silent,
                            request.cancel ? *request.cancel : never);
  }
};

}  // namespace

FolderSizeEngine& table_folder_size_engine() {
  static TableEngine engine;
  return engine;
}

Result<FolderSizeMap> scan_mft_hotspot(char drive_letter, const HotspotProgressContext& progress,
                                       const std::atomic<bool>& cancel) {
  return scan_mft_hotspot(drive_letter, progress, cancel, [](char d) { return mft::open_ntfs_volume(d); });
}

Result<FolderSizeMap> scan_mft_hotspot(char drive_letter, const HotspotProgressContext& progress,
                                       const std::atomic<bool>& cancel, const VolumeOpener& open) {
  g_log.info("[Hotspot-MFT] 开始扫描 {}:，单遍读取 $MFT", drive_letter);
  auto start = std::chrono::steady_clock::now();

  // Folders are kept and files tallied into them as the table streams by.
  MftFolderSizes tree;
  Result<mft::MftReadStats> read = [&]() -> Result<mft::MftReadStats> {
    auto volume = open(drive_letter);
    if (!volume) return std::move(volume).take_error();
    return mft::read_mft_records(
        *volume,
        [&](std::uint64_t slots) {
          if (cancel.load(std::memory_order_relaxed)) return true;
          emit_hotspot_progress(progress, {strfmt("正在读取 NTFS 主文件表，已处理 {} 条记录", slots), "", "mft", slots,
                                           elapsed_ms(progress.start)});
          return false;
        },
        [&](mft::MftRecord& r) { tree.add(r); });
  }();  // the volume is closed here, once reading ended
  if (!read) return std::move(read).take_error();
  std::uint64_t n = read->record_count;
  if (read->unplaceable_names != 0) {
    g_log.warn("[Hotspot-MFT] 跳过 {} 条名称无法组成路径的记录（首条记录号 {}）", read->unplaceable_names,
               read->first_unplaceable_record);
  }

  emit_hotspot_progress(progress, {strfmt("$MFT 读取完成：{} 条有效记录", n),
                                   strfmt("MFT 分段 {} · 读盘 {}s、解析 {}s（同时进行）", read->fragment_count,
                                          seconds_text(read->io_ms), seconds_text(read->parse_ms)),
                                   "mft", n, elapsed_ms(start)});

  emit_hotspot_progress(progress, {"正在建立目录父子索引", "", "index", n, 0});
  auto index_start = std::chrono::steady_clock::now();
  tree.place_folders(drive_letter);
  emit_hotspot_progress(progress, {strfmt("目录索引完成：{} 个目录", tree.folder_count()), strfmt("有效记录 {} 条", n),
                                   "index", tree.folder_count(), elapsed_ms(index_start)});

  auto metadata_start = std::chrono::steady_clock::now();
  auto files = tree.add_file_sizes();
  emit_hotspot_progress(progress, {strfmt("正在读取 {} 个文件的大小", files.unsized.size()), "", "metadata", 0, 0});
  if (!files.unsized.empty()) {
    std::vector<std::optional<Measured>> measured(files.unsized.size());
    tasks::parallel_for(files.unsized.size(), [&](std::size_t i) {
      if (cancel.load(std::memory_order_relaxed)) return;
      const auto& f = files.unsized[i];
      if (const std::string* folder = tree.folder_path(f.parent)) {
        measured[i] = measure_file(join_path(*folder, f.name), f.parent);
      }
    });
    for (const auto& m : measured) {
      if (m && m->size != 0) tree.add_file(m->parent, m->size, m->modified_ms);
    }
  }
  emit_hotspot_progress(progress, {strfmt("文件大小整理完成：{} 个文件", files.files),
                                   strfmt("其中 {} 个 $DATA 未解析，回退 stat", files.unsized.size()), "metadata",
                                   files.unsized.size(), elapsed_ms(metadata_start)});

  auto aggregate_start = std::chrono::steady_clock::now();
  emit_hotspot_progress(progress, {"正在向上聚合目录大小", "", "aggregate", tree.sized_folder_count(), 0});
  FolderSizeMap result = tree.aggregate();
  emit_hotspot_progress(progress, {strfmt("目录聚合完成：{} 个目录", result.size()), "", "aggregate", result.size(),
                                   elapsed_ms(aggregate_start)});
  g_log.info("[Hotspot-MFT] 扫描完成：记录 {} 条，聚合目录 {} 个", n, result.size());
  return result;
}

}  // namespace marsolin::scanner::hotspot
