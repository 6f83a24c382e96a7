#include "scanner/registry/residue_backup.h"

#include <algorithm>

#include "core/log.h"
#include "core/strfmt.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/registry/reg_text.h"
#include "scanner/registry/residue_scan.h"

namespace marsolin::registry {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::registry");

constexpr std::string_view k_prefix = "HKEY_CLASSES_ROOT\\Applications\\";
const std::wstring k_applications = L"Applications";

struct HivePlace {
  ClassesHive hive;
  HKEY root;
  const char* long_root;  // as reg writes it
};
const HivePlace k_hives[] = {{ClassesHive::user, HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                             {ClassesHive::machine, HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}};
const std::wstring k_classes_applications = L"Software\\Classes\\Applications";

std::wstring classes_key(const std::wstring& key_name) { return k_classes_applications + L"\\" + key_name; }

std::string long_path(const HivePlace& place, const std::wstring& key_name) {
  return std::string(place.long_root) + "\\" + platform::to_utf8(classes_key(key_name));
}

bool is_missing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// ERROR_SUCCESS when the key opens for reading, else why not.
LSTATUS key_status(HKEY root, const std::wstring& subkey) {
  LSTATUS status = ERROR_SUCCESS;
  auto key = platform::RegKey::open(root, subkey, KEY_READ, &status);
  return key ? ERROR_SUCCESS : status;
}

// One key's copy: its lines, or why the program could not read it whole.
struct KeyExport {
  std::optional<std::vector<std::string>> lines;
  std::string message;
};

// The key as the program reads it itself (no tool, no file between).
KeyExport copy_key(HKEY root, const char* root_name, const std::wstring& subkey) {
  auto lines = copy_key_lines(root, root_name, subkey);
  if (!lines) return KeyExport{std::nullopt, lines.error()};
  return KeyExport{std::move(*lines), {}};
}

// A comment keeps the reason on its own line, whatever the system said.
std::string one_line(std::string text) {
  for (auto& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

std::vector<std::string> fallback_block(const std::string& message, const std::string& path, const std::string& issue) {
  return {"; [回退] 读取注册表项失败: " + one_line(message) + ". 手动记录路径", "[" + path + "]",
          "; 此条目备份失败，请手动检查: " + one_line(issue)};
}

struct ExportOutcome {
  std::vector<std::string> lines;      // the copied blocks, or the fallback blocks
  std::optional<std::string> refusal;  // set when a key stays for want of a copy
  std::vector<ClassesHive> hives;      // whose key the lines hold
};

ExportOutcome export_entry(const RegistryEntry& entry, const std::wstring& key_name) {
  ExportOutcome outcome;
  std::vector<std::string> failures;
  bool found = false;
  for (const auto& place : k_hives) {
    if (is_missing(key_status(place.root, classes_key(key_name)))) continue;
    found = true;
    auto exported = copy_key(place.root, place.long_root, classes_key(key_name));
    if (exported.lines) {
      outcome.lines.insert(outcome.lines.end(), exported.lines->begin(), exported.lines->end());
      outcome.hives.push_back(place.hive);
      continue;
    }
    auto block = fallback_block(exported.message, long_path(place, key_name), entry.issue);
    outcome.lines.insert(outcome.lines.end(), block.begin(), block.end());
    failures.push_back(exported.message);
  }
  if (!found) {
    // In neither hive: the merged view says why, and nothing is lost.
    auto exported = copy_key(HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", k_applications + L"\\" + key_name);
    outcome.lines = exported.lines ? *exported.lines : fallback_block(exported.message, entry.path, entry.issue);
  }
  if (!failures.empty()) {
    std::string why;
    for (const auto& f : failures) why += (why.empty() ? "" : "；") + f;
    outcome.refusal = "注册表备份失败，未删除: " + why;
  }
  return outcome;
}

}  // namespace

std::filesystem::path registry_backup_dir(const std::function<Result<std::filesystem::path>()>& documents) {
  std::filesystem::path base = L"C:\\";
  if (documents) {
    if (auto folder = documents()) base = *folder;
  }
  return base / L"Corvalde" / L"RegistryBackups";
}

Result<std::wstring> association_key_name(std::string_view path) {
  auto refused = [&] { return err("无法解析注册表路径: " + std::string(path)); };
  if (!path.starts_with(k_prefix)) return refused();
  auto name = path.substr(k_prefix.size());
  if (name.empty() || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return refused();
  }
  return platform::to_wide(name);
}

std::string encode_reg_file(const std::vector<std::string>& lines) {
  std::wstring text;
  for (const auto& line : lines) text += platform::to_wide(line) + L"\r\n";
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  return bytes;
}

Result<RegistryBackup> backup_registry_keys(const std::vector<RegistryEntry>& entries,
                                            const std::filesystem::path& folder, const BackupContext& context) {
  if (auto made = platform::make_dirs(folder); !made) return err("创建备份目录失败: " + made.error());
  std::vector<std::wstring> names;
  for (const auto& entry : entries) {
    auto name = association_key_name(entry.path);
    if (!name) return std::move(name).take_error();
    names.push_back(std::move(*name));
  }
  auto named_at = context.now();
  std::vector<std::string> lines = {
      "Windows Registry Editor Version 5.00",
      "",
      "; Corvalde 注册表备份 — " + platform::format_datetime(context.now()),
      strfmt("; 条目数: {}, 如需恢复请双击此文件", entries.size()),
      "",
  };
  RegistryBackup backup;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto exported = export_entry(entries[i], names[i]);
    lines.insert(lines.end(), exported.lines.begin(), exported.lines.end());
    lines.emplace_back();
    backup.not_backed_up.push_back(std::move(exported.refusal));
    backup.exported.push_back(std::move(exported.hives));
  }
  auto bytes = encode_reg_file(lines);
  std::string stem = "corvalde_registry_backup_" + platform::format_file_stamp(named_at);
  auto file = platform::write_whole_new_file(
      folder, [&](unsigned n) { return platform::to_wide(n == 0 ? stem + ".reg" : strfmt("{}_{}.reg", stem, n)); },
      bytes);
  if (!file) return err("创建备份文件失败: " + file.error());
  backup.file = std::move(*file);
  g_log.info("注册表备份已保存: {}", platform::to_utf8(backup.file.wstring()));
  return backup;
}

Result<void> delete_registry_key(const RegistryEntry& entry, const std::vector<ClassesHive>& hives,
                                 const std::vector<ClassesHive>& kept) {
  auto name = association_key_name(entry.path);
  if (!name) return std::move(name).take_error();
  std::optional<std::string> failure;
  bool deleted_any = false;
  for (const auto& place : k_hives) {
    if (std::find(hives.begin(), hives.end(), place.hive) == hives.end()) continue;
    if (is_missing(key_status(place.root, classes_key(*name)))) continue;
    auto parent = platform::RegKey::open(place.root, k_classes_applications, KEY_WRITE);
    if (!parent) {
      failure = "打开父键失败: " + parent.error();
    } else if (auto deleted = parent->delete_subtree(*name); !deleted) {
      failure = "删除注册表键失败: " + deleted.error();
    } else {
      deleted_any = true;
    }
  }
  if (!deleted_any && !failure) {
    failure = "删除注册表键失败: " + platform::os_error_text(ERROR_FILE_NOT_FOUND);
  }
  // Read again: each copy deleted must be gone, and the merged view too
  // unless a copy that is not residue stays in the other hive on purpose.
  auto still_there = [&] { return err(failure ? *failure : "删除后注册表键仍然存在: " + entry.path); };
  bool kept_other = false;
  for (const auto& place : k_hives) {
    if (is_missing(key_status(place.root, classes_key(*name)))) continue;
    if (std::find(kept.begin(), kept.end(), place.hive) == kept.end()) return still_there();
    kept_other = true;
  }
  if (!kept_other && !is_missing(key_status(HKEY_CLASSES_ROOT, k_applications + L"\\" + *name))) return still_there();
  if (!deleted_any) return err(*failure);
  g_log.info("已删除注册表键: {}", entry.path);
  return ok();
}

RegistryDeleteResult delete_registry_entry_list(const std::vector<RegistryEntry>& entries,
                                                const RegistryBackup& backup) {
  RegistryDeleteResult result;
  result.backup_path = platform::to_utf8(backup.file.wstring());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Result<void> done = ok();
    if (i < backup.not_backed_up.size() && backup.not_backed_up[i]) {
      done = err(*backup.not_backed_up[i]);
    } else if (i < backup.exported.size()) {
      done = delete_registry_key(entries[i], backup.exported[i],
                                 i < backup.kept.size() ? backup.kept[i] : std::vector<ClassesHive>{});
    } else {
      done = delete_registry_key(entries[i]);
    }
    if (done) {
      ++result.deleted_count;
    } else {
      result.failed_entries.push_back(entries[i].path);
      result.errors.push_back(done.error());
    }
  }
  return result;
}

}  // namespace marsolin::registry
