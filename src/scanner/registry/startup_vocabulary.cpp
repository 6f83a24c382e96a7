#include "scanner/registry/startup_vocabulary.h"

#include <array>
#include <utility>

#include "core/json_fields.h"
#include "core/json_read.h"
#include "core/strfmt.h"
#include "core/trim.h"
#include "platform/case_fold.h"

namespace marsolin::registry {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 42> k_known_apps = {{
    {"awesun", "向日葵远程控制"},
    {"sunlogin", "向日葵远程控制"},
    {"todesk", "ToDesk 远程控制"},
    {"teamviewer", "TeamViewer 远程控制"},
    {"anydesk", "AnyDesk 远程控制"},
    {"wechat", "微信"},
    {"weixin", "微信"},
    {"qq.exe", "QQ"},
    {"dingtalk", "钉钉"},
    {"feishu", "飞书"},
    {"wework", "企业微信"},
    {"telegram", "Telegram"},
    {"discord", "Discord"},
    {"kugou", "酷狗音乐"},
    {"kuwo", "酷我音乐"},
    {"cloudmusic", "网易云音乐"},
    {"qqmusic", "QQ 音乐"},
    {"jianying", "剪映"},
    {"capcut", "剪映国际版"},
    {"potplayer", "PotPlayer 播放器"},
    {"vlc", "VLC 播放器"},
    {"thunder", "迅雷"},
    {"baidunetdisk", "百度网盘"},
    {"baiduyun", "百度网盘"},
    {"aliyundrive", "阿里云盘"},
    {"quark", "夸克网盘"},
    {"onedrive", "OneDrive 网盘"},
    {"steam", "Steam 游戏平台"},
    {"epicgames", "Epic 游戏平台"},
    {"wegame", "WeGame 游戏平台"},
    {"vscode", "Visual Studio Code"},
    {"code.exe", "Visual Studio Code"},
    {"jetbrains", "JetBrains 开发工具"},
    {"notepad++", "Notepad++ 编辑器"},
    {"sogou", "搜狗输入法"},
    {"qqpinyin", "QQ 拼音输入法"},
    {"ctfmon", "输入法切换程序"},
    {"adobe", "Adobe 创意软件"},
    {"cloudflare", "Cloudflare 网络客户端"},
    {"letsvpn", "LetsVPN 加速器"},
    {"mumu", "MuMu 模拟器"},
    {"warp", "Cloudflare WARP"},
}};

constexpr std::array<std::string_view, 6> k_company_endings = {"有限公司", "股份有限公司", "有限责任公司",
                                                               "Inc.",     "Inc",          "Corporation"};

bool ascii_equal_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (platform::ascii_lower(a[i]) != platform::ascii_lower(b[i])) return false;
  }
  return true;
}

#define TAKE(var, expr) \
  auto var = (expr);    \
  if (!var) return std::move(var).take_error();

}  // namespace

const char* to_text(StartupEntryKind v) {
  switch (v) {
    case StartupEntryKind::app: return "app";
    case StartupEntryKind::service: return "service";
    case StartupEntryKind::task: return "task";
  }
  return "app";
}

const char* to_text(StartupAdvice v) {
  switch (v) {
    case StartupAdvice::remove: return "remove";
    case StartupAdvice::keep: return "keep";
    case StartupAdvice::unknown: return "unknown";
  }
  return "unknown";
}

const char* to_text(StartupSource v) {
  switch (v) {
    case StartupSource::user_registry: return "userRegistry";
    case StartupSource::machine_registry: return "machineRegistry";
    case StartupSource::user_folder: return "userFolder";
    case StartupSource::machine_folder: return "machineFolder";
  }
  return "userRegistry";
}

const char* to_text(ShellMenuScope v) {
  switch (v) {
    case ShellMenuScope::file: return "file";
    case ShellMenuScope::directory: return "directory";
    case ShellMenuScope::background: return "background";
  }
  return "file";
}

void to_json(Json& j, const StartupEntry& e) {
  j = Json{{"name", e.name}, {"command", e.command}, {"location", e.location},      {"source", e.source},
           {"kind", e.kind}, {"advice", e.advice},   {"description", e.description}};
}

void to_json(Json& j, const ShellMenuItem& i) {
  j = Json{{"id", i.id},       {"name", i.name},         {"command", i.command},
           {"scope", i.scope}, {"disabled", i.disabled}, {"location", i.location}};
}

void to_json(Json& j, const OptimizationRecord& r) {
  j = Json{{"id", r.id},
           {"name", r.name},
           {"kind", r.kind},
           {"location", r.location},
           {"original_state", r.original_state},
           {"timestamp", r.timestamp}};
  if (r.value_type) j["value_type"] = *r.value_type;
}

Result<OptimizationRecord> read_optimization_record(const Json& j) {
  TAKE(id, field_text(j, "id"));
  TAKE(name, field_text(j, "name"));
  TAKE(kind, field_text(j, "kind"));
  TAKE(location, field_text(j, "location"));
  TAKE(original, field_text(j, "original_state"));
  TAKE(timestamp, field_u64(j, "timestamp"));
  OptimizationRecord record{std::move(*id),       std::move(*name),     std::move(*kind),
                            std::move(*location), std::move(*original), *timestamp};
  if (auto type = j.find("value_type"); type != j.end()) record.value_type = *type;
  return record;
}

Result<std::vector<OptimizationRecord>> read_optimization_records(std::string_view text) {
  // Strict like the records need: no byte-order mark, each key once.
  auto parsed = parse_json_document(text);
  if (!parsed) return std::move(parsed).take_error();
  if (!parsed->is_array()) return err(type_mismatch(*parsed, "a sequence"));
  std::vector<OptimizationRecord> records;
  for (const auto& item : *parsed) {
    TAKE(record, read_optimization_record(item));
    records.push_back(std::move(*record));
  }
  return records;
}

bool normalize_publisher_name(std::string_view candidate, std::string_view reference) {
  auto trimmed = trim_space(candidate);
  if (trimmed.empty()) return false;
  auto a = platform::lower_full(trimmed);
  auto b = platform::lower_full(trim_space(reference));
  if (!b.empty() && (a == b || a.find(b) != std::string::npos || b.find(a) != std::string::npos)) return false;
  for (auto ending : k_company_endings) {
    if (trimmed.size() >= ending.size() && trimmed.ends_with(ending)) return false;
  }
  return true;
}

std::optional<std::string> known_app_display_name(std::string_view first, std::string_view second) {
  auto joined = platform::lower_full(std::string(second) + " " + std::string(first));
  for (const auto& [key, display] : k_known_apps) {
    if (joined.find(key) != std::string::npos) return std::string(display);
  }
  return std::nullopt;
}

void dedup_startup_entries_ci(std::vector<StartupEntry>& entries) {
  if (entries.size() < 2) return;
  std::size_t kept = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (ascii_equal_ci(entries[i].name, entries[kept].name)) continue;
    ++kept;
    if (kept != i) entries[kept] = std::move(entries[i]);
  }
  entries.resize(kept + 1);
}

#undef TAKE

}  // namespace marsolin::registry
