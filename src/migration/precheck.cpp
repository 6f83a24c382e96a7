#include "migration/precheck.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "core/log.h"
#include "core/trim.h"
#include "migration/folder_move.h"
#include "platform/case_fold.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/text.h"

namespace marsolin::migration {
namespace {

const diag::Logger g_log("varnwick_lib::commands::migration");

constexpr std::string_view k_chat_apps[] = {"WeChat.exe", "Weixin.exe", "QQ.exe", "QQNT.exe"};

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// Only its rights are logged; its outcome changes nothing.
void log_integrity_level(const platform::ToolLookup& tools) {
  auto whoami = tools.find(L"whoami.exe");
  if (!whoami) return;
  platform::ChildOptions options;
  options.creation_flags = 0;
  options.time_limit = std::chrono::seconds(30);
  auto run = platform::run_captured(*whoami, {L"/groups", L"/fo", L"csv", L"/nh"}, options);
  if (!run) return;
  std::string out = platform::utf8_lossy(run->out);
  std::size_t from = 0;
  while (from <= out.size()) {
    auto end = out.find('\n', from);
    std::string_view line(out.data() + from, (end == std::string::npos ? out.size() : end) - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (platform::ascii_lower(line).find("mandatory") != std::string::npos) {
      g_log.info("当前进程完整性级别: {}", trim_space(line));
    }
    if (end == std::string::npos) break;
    from = end + 1;
  }
}

}  // namespace

Json precheck_json(const MigrationPrecheck& p) {
  Json j = Json::object();
  j["ready"] = p.ready;
  j["blocking_processes"] = p.blocking_processes;
  j["reason"] = p.reason ? Json(*p.reason) : Json(nullptr);
  return j;
}

std::vector<std::string> find_running_chat_apps() {
  std::vector<std::string> out;
  auto running = platform::list_processes();
  if (!running) return out;
  for (const auto& p : *running) {
    auto app = known_chat_app(p.name);
    if (app && std::find(out.begin(), out.end(), *app) == out.end()) out.emplace_back(*app);
  }
  return out;
}

MigrationPrecheck check_migration_source(const std::filesystem::path& source) {
  MigrationPrecheck p;
  if (!platform::final_path(source)) {
    p.reason = "这个目录不存在了，可能已经被清理或移动";
    return p;
  }
  if (is_junction(source)) {
    p.reason = "这个目录已经迁移过了";
    return p;
  }
  if (auto running = find_running_chat_apps(); !running.empty()) {
    p.reason = join(running, "、") + " 正在运行，无法迁移";
    p.blocking_processes = std::move(running);
    return p;
  }
  p.ready = true;
  return p;
}

std::optional<std::string_view> known_chat_app(std::string_view name) {
  auto lowered = platform::ascii_lower(name);
  for (auto app : k_chat_apps) {
    if (lowered == platform::ascii_lower(app)) return app;
  }
  return std::nullopt;
}

namespace {

// Ends every process the snapshot lists under `app` whose image, read from
// the handle that ends it, is that program; how many ended, or why none did.
Result<std::uint64_t> end_program(std::string_view app) {
  auto running = platform::list_processes();
  if (!running) return err("无法列出正在运行的进程");
  const auto wanted = platform::ascii_lower(app);
  std::uint64_t ended = 0;
  std::string last_failure = "没有正在运行的进程";
  for (const auto& p : *running) {
    if (platform::ascii_lower(p.name) != wanted) continue;
    auto process = platform::ProcessToEnd::open(p.pid);
    if (!process) {
      last_failure = process.error();
      continue;
    }
    // The id may have been reused since the snapshot.
    auto image = process->image_name();
    if (!image || platform::ascii_lower(*image) != wanted) continue;
    if (auto done = process->terminate(1); !done) {
      last_failure = done.error();
      continue;
    }
    g_log.info("已结束进程 {}: PID {}", app, p.pid);
    ++ended;
  }
  if (ended == 0) return err(last_failure);
  return ended;
}

}  // namespace

Result<std::uint64_t> end_blocking_processes(const std::vector<std::string>& names, const platform::ToolLookup& tools) {
  if (names.empty()) return 0;
  log_integrity_level(tools);
  std::uint64_t ended = 0;
  std::vector<std::string> failures;
  for (const auto& raw : names) {
    std::string name(trim_space(raw));
    if (name.empty()) continue;
    // Only the chat programs the pre-move check reports, never a name the
    // page makes up: a system process must not be ended by name.
    auto app = known_chat_app(name);
    if (!app) {
      failures.push_back(name + ": 不是迁移前检查报告的程序，未结束");
      continue;
    }
    auto done = end_program(*app);
    if (!done) {
      g_log.warn("结束 {} 失败: {}", name, done.error());
      failures.push_back(name + ": " + done.error());
      continue;
    }
    ++ended;
  }
  if (ended > 0 || failures.empty()) return ended;
  return err(join(failures, "；"));
}

}  // namespace marsolin::migration
