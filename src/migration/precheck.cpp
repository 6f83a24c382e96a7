#include "migration/precheck.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "core/log.h"
#include "core/strfmt.h"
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
    std::string name = platform::ascii_lower(p.name);
    for (auto app : k_chat_apps) {
      if (name == platform::ascii_lower(app) && std::find(out.begin(), out.end(), app) == out.end()) {
        out.emplace_back(app);
      }
    }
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

bool is_plain_program_name(std::string_view name) {
  if (name.size() <= 4 || platform::ascii_lower(name.substr(name.size() - 4)) != ".exe") return false;
  return name.find_first_of("*?\\/:\"<>|") == std::string_view::npos;
}

Result<std::uint64_t> end_blocking_processes(const std::vector<std::string>& names, const platform::ToolLookup& tools) {
  if (names.empty()) return 0;
  log_integrity_level(tools);
  std::uint64_t ended = 0;
  std::vector<std::string> failures;
  for (const auto& raw : names) {
    std::string name(trim_space(raw));
    if (name.empty()) continue;
    // taskkill reads /IM as a pattern: "*" would end every process we may end.
    if (!is_plain_program_name(name)) {
      failures.push_back(name + ": 不是有效的程序名");
      continue;
    }
    auto taskkill = tools.find(L"taskkill.exe");
    auto run = taskkill ? platform::run_captured(*taskkill, {L"/F", L"/IM", platform::to_wide(name)})
                        : Result<platform::ChildOutput>(std::move(taskkill).take_error());
    if (!run) {
      g_log.warn("无法调用 taskkill: {}", run.error());
      failures.push_back(strfmt("{}: 无法调用 taskkill（{}）", name, run.error()));
      continue;
    }
    if (run->exit_code == 0) {
      ++ended;
      g_log.info("已结束进程 {}: {}", name, trim_space(platform::utf8_lossy(run->out)));
      continue;
    }
    std::string message(trim_space(platform::utf8_lossy(run->err)));
    if (message.empty()) message = std::string(trim_space(platform::utf8_lossy(run->out)));
    g_log.warn("taskkill {} 失败: {}", name, message);
    failures.push_back(name + ": " + message);
  }
  if (ended > 0 || failures.empty()) return ended;
  return err(join(failures, "；"));
}

}  // namespace marsolin::migration
