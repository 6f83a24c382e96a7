#include "scanner/hotspot/hotspot.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "scanner/hotspot/walk_sizes.h"
#include "scanner/hotspot/hotspot_select.h"

namespace marsolin::scanner::hotspot {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::hotspot");
constexpr const char* k_walk_word = "WalkDir";

using Clock = std::chrono::steady_clock;

void send(EventSink* app, const char* event, const Json& payload) {
  if (!app) return;
  try {
    app->emit(event, payload);
  } catch (...) {
    // A page that cannot be reached never stops a scan.
  }
}

struct Row {
  const char* backend;
  const char* stage;
  std::string message;
  std::uint64_t stage_ms = 0;
};

void send_row(EventSink* app, const WholeDriveScan& scan, std::uint64_t first_level_count, Clock::time_point start,
              Row row) {
  HotspotScanProgress p;
  p.current_dir = row.message;
  p.message = std::move(row.message);
  p.scanned_dirs = scan.scanned();
  p.total_size = scan.total();
  p.total_first_level_dirs = first_level_count;
  p.completed_roots = scan.completed();
  p.backend = row.backend;
  p.stage = row.stage;
  p.elapsed_ms = elapsed_ms(start);
  p.stage_elapsed_ms = row.stage_ms;
  send(app, k_progress_event, Json(p));
}

std::optional<std::string> parent_of_variable(const wchar_t* name) {
  auto value = platform::environment_variable(name);
  if (!value || value->empty() || !is_valid_name(std::wstring_view(*value))) return std::nullopt;
  return parent_key(platform::to_utf8(*value));
}

Result<HotspotScanResult> scan_appdata(const HotspotScanSettings& settings) {
  auto start = Clock::now();
  auto root = appdata_root();
  if (!root) return std::move(root).take_error();
  static const std::atomic<bool> never{false};
  WalkSizes walked = walk_directory_sizes(*root, settings.walk_depth, never, true);
  auto candidates = appdata_candidates(walked.folders, *root, settings.max_depth, settings.size_threshold);
  HotspotScanResult result;
  result.entries = build_appdata_tree(candidates, settings.max_depth, settings.top_n);
  result.total_folders_scanned = candidates.size();
  result.scan_duration_ms = elapsed_ms(start);
  result.scanned_total_size = walked.root_totals.total_size;
  result.is_full_scan = false;
  return result;
}

Result<HotspotScanResult> scan_whole_drive(const HotspotScanSettings& settings, EventSink* app,
                                           const HotspotEngineSetup& setup) {
  auto start = Clock::now();
  const char letter = settings.drive_letter;
  const std::string root = drive_root(letter);
  auto first_level = list_first_level_folders(root);
  if (!first_level) return err(strfmt("无法读取 {} 盘根目录: {}", letter, first_level.error()));
  const std::uint64_t n = first_level->size();
  std::atomic<bool>& cancel = hotspot_cancel_flag();
  WholeDriveScan scan(settings, root);

  const mft::VolumeEngineChoice choice = hotspot_engine_choice(letter, setup);
  const bool walk = !choice.table();
  const char* backend = walk ? "walkdir" : "mft";
  if (walk) {
    g_log.info("[全盘扫描] 使用 {} 常规遍历扫描 {} 盘", k_walk_word, letter);
    for (const auto& folder : *first_level) {
      if (cancel.load()) break;
      WalkSizes w = walk_directory_sizes(folder, settings.walk_depth, cancel, settings.ignore_system_dirs);
      scan.add_first_level_walk(folder, w.root_totals, std::move(w.folders));
      send_row(app, scan, n, start,
               {"walkdir", "walkdir", strfmt("正在常规遍历 {} ({}/{})", folder, scan.completed(), n)});
    }
  } else {
    g_log.info("[全盘扫描] 使用 MFT 直读引擎扫描 {} 盘", letter);
    send_row(app, scan, n, start, {"mft", "mft", "MFT 直读引擎已就绪，正在读取主文件表..."});
    HotspotProgressContext progress{app, n, start};
    DriveMeasureRequest request{letter, root, settings.walk_depth, &cancel, &progress};
    EngineChoice measured = select_hotspot_engine(request, choice, setup);
    g_log.info("[全盘扫描] {} 引擎完成，{} 个目录，开始构建结果...",
               measured.engine == HotspotEngine::Mft ? "MFT 直读" : "常规遍历", measured.map.size());
    scan.add_drive_map(std::move(measured.map), *first_level);
  }

  HotspotScanResult result;
  result.total_folders_scanned = scan.scanned();
  result.scanned_total_size = scan.total();
  result.is_full_scan = true;
  if (cancel.load()) {
    g_log.info("大目录扫描被用户取消");
    send(app, k_cancelled_event, nullptr);
    result.entries = scan.partial_entries();
    result.scan_duration_ms = elapsed_ms(start);
    return result;
  }
  auto result_start = Clock::now();
  send_row(app, scan, n, start, {backend, "result", "正在生成热点目录列表"});
  result.entries = scan.select_entries();
  send_row(app, scan, n, start, {backend, "result", "扫描完成", elapsed_ms(result_start)});
  result.scan_duration_ms = elapsed_ms(start);
  return result;
}

}  // namespace

Result<std::string> appdata_root() {
  if (auto root = parent_of_variable(L"APPDATA")) return *root;
  if (auto root = parent_of_variable(L"LOCALAPPDATA")) return *root;
  return err("无法获取 AppData 路径");
}

Result<HotspotScanResult> scan_hotspot_folders(const HotspotScanSettings& settings, EventSink* app) {
  return scan_hotspot_folders(settings, app, default_hotspot_engine_setup());
}

Result<HotspotScanResult> scan_hotspot_folders(const HotspotScanSettings& settings, EventSink* app,
                                               const HotspotEngineSetup& setup) {
  return settings.full_scan ? scan_whole_drive(settings, app, setup) : scan_appdata(settings);
}

Result<HotspotScanResult> scan_hotspot_path(std::string_view path) {
  auto start = Clock::now();
  std::error_code ec;
  auto status = std::filesystem::status(std::filesystem::path(platform::to_wide(path)), ec);
  if (ec || !std::filesystem::exists(status)) return err(strfmt("路径不存在: {}", path));
  if (!std::filesystem::is_directory(status)) return err(strfmt("路径不是文件夹: {}", path));
  static const std::atomic<bool> never{false};
  // The folder asked for may itself be a link (a folder moved behind a
  // junction): the drill-down reads what it points at, under its own name.
  // Links inside are still never followed.
  std::wstring wide_path = platform::to_wide(path);
  auto folder = platform::folder_behind(std::filesystem::path(wide_path));
  std::string walk_root =
      folder && folder->native() != wide_path ? platform::to_utf8(folder->native()) : std::string(path);
  WalkSizes walked = walk_directory_sizes(walk_root, 4, never, true, path);
  HotspotScanResult result;
  for (const auto& [folder, totals] : walked.folders) {
    auto depth = depth_below(path, folder).value_or(0);
    result.entries.push_back(
        classify_hotspot_folder(folder, totals, static_cast<std::uint8_t>(std::min<std::size_t>(depth, 255)), false));
    result.scanned_total_size += totals.total_size;
  }
  std::stable_sort(result.entries.begin(), result.entries.end(),
                   [](const HotspotFolder& a, const HotspotFolder& b) { return a.total_size > b.total_size; });
  result.total_folders_scanned = result.entries.size();
  result.scan_duration_ms = elapsed_ms(start);
  result.is_full_scan = false;
  return result;
}

}  // namespace marsolin::scanner::hotspot
