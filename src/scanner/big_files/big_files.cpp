#include "scanner/big_files/big_files.h"

#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "platform/text.h"
#include "scanner/big_files/mft_bigfiles.h"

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
    auto entries =
        scan_mft_big_files(request.top_n, request.drive_letter, request.app, request.cancel ? *request.cancel : never);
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
  j = Json{{"current_path", p.current_path},
           {"scanned_count", p.scanned_count},
           {"found_count", p.found_count},
           {"backend", p.backend},
           {"stage", p.stage},
           {"message", p.message},
           {"elapsed_ms", p.elapsed_ms},
           {"detail", p.detail}};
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
  } catch (...) {}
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
  return {&table_large_file_engine(), &walk_large_file_engine(), &mft::system_volume_facts()};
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
  LargeFileRequest request{top_n, drive_letter, app, &cancel};
  using mft::WalkCause;
  mft::TableOrWalk<LargeFileOutcome> engines{
      .table =
          [&] {
            g_log.info("[BigFiles] 尝试 MFT 全量直读引擎...");
            emit_large_file_event(
                app, notice("正在初始化 MFT 全量扫描引擎...", "mft", "init", "正在初始化 MFT 全量扫描引擎"));
            return setup.table->find_largest(request);
          },
      .walk =
          [&](const mft::WalkReason& why) {
            if (why.cause == WalkCause::TableFailed) {
              const std::string line = "MFT 失败: " + why.table_error + "，降级到常规扫描";
              emit_large_file_event(app, notice(line + "...", "walkdir", "fallback", line));
            } else if (why.cause == WalkCause::TableEmpty) {
              emit_large_file_event(app, notice("MFT 返回空结果，降级到常规扫描...", "walkdir", "fallback",
                                                "MFT 返回空结果，降级到常规扫描"));
            }
            return setup.walk->find_largest(request);
          },
      .found_nothing = [](const LargeFileOutcome& o) { return o.entries.empty(); },
      .ends_scan =
          [&](const std::string& error) { return cancel.load() || error.find(k_cancelled_text) != std::string::npos; },
      .on_choice =
          [&](const mft::VolumeEngineChoice& c) {
            emit_large_file_event(app, notice(strfmt("管理员:{}, NTFS:{}, 引擎:{}", c.elevated ? "是" : "否",
                                                     c.ntfs ? "是" : "否", c.table() ? "MFT" : "常规"),
                                              c.table() ? "mft" : "walkdir", "detect", "正在检测扫描引擎"));
          },
  };
  auto run = mft::run_table_or_walk(mft::choose_volume_engine(drive_letter, *setup.facts), engines);
  if (run.ended_by_table()) {
    g_log.info("[BigFiles] MFT 全量扫描被用户取消");
    emit_large_file_cancelled(app);
    return std::vector<LargeFileEntry>{};
  }
  if (!run.answer) return std::move(run.answer).take_error();
  if (run.engine == mft::VolumeEngine::Table) {
    g_log.info("[BigFiles] MFT 全量扫描完成，返回 {} 个文件", run.answer->entries.size());
  } else if (run.answer->cancelled) {
    emit_large_file_cancelled(app);
  }
  return std::move(run.answer->entries);
}

}  // namespace marsolin::scanner::big_files
