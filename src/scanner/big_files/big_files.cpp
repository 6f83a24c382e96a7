#include "scanner/big_files/big_files.h"

#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "platform/system_facts.h"
#include "platform/text.h"
#include "scanner/big_files/mft_bigfiles.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::scanner::big_files {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::big_files");

LargeFileScanProgress notice(std::string current_path, std::string backend, std::string stage, std::string message) {
  LargeFileScanProgress p;
  p.current_path = std::move(current_path);
  p.backend = std::move(backend);
  p.stage = std::move(stage);
  p.message = std::move(message);
  return p;
}

class TableEngine final : public LargeFileEngine {
 public:
  LargeFileEngineKind kind() const override { return LargeFileEngineKind::Mft; }
  Result<LargeFileOutcome> find_largest(const LargeFileRequest& request) override {
    static const std::atomic<bool> never{false};
    auto entries = scan_mft_big_files(request.top_n, request.drive_letter, request.app,
                                      request.cancel ? *request.cancel : never);
    if (!entries) return std::move(entries).take_error();
    return LargeFileOutcome{std::move(*entries), false};
  }
};

class WalkEngine final : public LargeFileEngine {
 public:
  LargeFileEngineKind kind() const override { return LargeFileEngineKind::Walk; }
  Result<LargeFileOutcome> find_largest(const LargeFileRequest& request) override {
    static const std::atomic<bool> never{false};
    std::string root;
    root.push_back(request.drive_letter);
    root += ":\\";
    return walk_largest_files(root, request.drive_letter, request.top_n, request.app,
                              request.cancel ? *request.cancel : never);
  }
};

}  // namespace

void to_json(Json& j, const LargeFileEntry& e) {
  j = Json{{"path", e.path},
           {"size", e.size},
           {"modified", e.modified},
           {"risk_level", e.risk_level},
           {"source_label", e.source_label}};
}

void to_json(Json& j, const LargeFileScanProgress& p) {
  j = Json{{"current_path", p.current_path}, {"scanned_count", p.scanned_count}, {"found_count", p.found_count},
           {"backend", p.backend},           {"stage", p.stage},                 {"message", p.message},
           {"elapsed_ms", p.elapsed_ms},     {"detail", p.detail}};
}

std::atomic<bool>& large_file_cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void cancel_large_file_scan() {
  g_log.info("收到取消大文件扫描请求");
  large_file_cancel_flag().exchange(true);
}

void emit_large_file_event(EventSink* app, const LargeFileScanProgress& progress) {
  if (!app) return;
  try {
    app->emit(k_progress_event, Json(progress));
  } catch (...) {
    // A page that cannot be reached never stops a scan.
  }
}

void emit_large_file_cancelled(EventSink* app) {
  if (!app) return;
  try {
    app->emit(k_cancelled_event, Json());
  } catch (...) {
  }
}

LargeFileEngine& table_large_file_engine() {
  static TableEngine engine;
  return engine;
}

LargeFileEngine& walk_large_file_engine() {
  static WalkEngine engine;
  return engine;
}

LargeFileEngineSetup default_large_file_engine_setup() {
  return {&table_large_file_engine(), &walk_large_file_engine(),
          [] { return platform::system_facts().is_elevated(); }, [](char d) { return mft::is_ntfs_volume(d); }};
}

bool drive_root_exists(char drive_letter) {
  std::wstring root;
  root.push_back(static_cast<wchar_t>(static_cast<unsigned char>(drive_letter)));
  root += L":\\";
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(root), ec);
}

Result<std::vector<LargeFileEntry>> scan_big_files(std::size_t top_n, char drive_letter, EventSink* app,
                                                   const LargeFileEngineSetup& setup) {
  std::string root;
  root.push_back(drive_letter);
  root += ":\\";
  g_log.info("开始扫描大文件: {} (Top {})", root, top_n);
  const std::atomic<bool>& cancel = large_file_cancel_flag();
  bool elevated = setup.elevated();
  bool ntfs = setup.is_ntfs(drive_letter);
  bool use_table = elevated && ntfs;
  emit_large_file_event(app, notice(strfmt("管理员:{}, NTFS:{}, 引擎:{}", elevated ? "是" : "否", ntfs ? "是" : "否",
                                           use_table ? "MFT" : "常规"),
                                    use_table ? "mft" : "walkdir", "detect", "正在检测扫描引擎"));
  LargeFileRequest request{top_n, drive_letter, app, &cancel};
  if (use_table) {
    g_log.info("[BigFiles] 尝试 MFT 全量直读引擎...");
    emit_large_file_event(app, notice("正在初始化 MFT 全量扫描引擎...", "mft", "init", "正在初始化 MFT 全量扫描引擎"));
    auto table = setup.table->find_largest(request);
    if (!table) {
      if (cancel.load() || table.error().find(k_cancelled_text) != std::string::npos) {
        g_log.info("[BigFiles] MFT 全量扫描被用户取消");
        emit_large_file_cancelled(app);
        return std::vector<LargeFileEntry>{};
      }
      const std::string line = "MFT 失败: " + table.error() + "，降级到常规扫描";
      emit_large_file_event(app, notice(line + "...", "walkdir", "fallback", line));
    } else if (!table->entries.empty()) {
      g_log.info("[BigFiles] MFT 全量扫描完成，返回 {} 个文件", table->entries.size());
      return std::move(table->entries);
    } else {
      emit_large_file_event(app, notice("MFT 返回空结果，降级到常规扫描...", "walkdir", "fallback",
                                        "MFT 返回空结果，降级到常规扫描"));
    }
  }
  auto walked = setup.walk->find_largest(request);
  if (!walked) return std::move(walked).take_error();
  if (walked->cancelled) emit_large_file_cancelled(app);
  return std::move(walked->entries);
}

}  // namespace marsolin::scanner::big_files
