#include "scanner/registry/residue_backup.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/log.h"
#include "core/strfmt.h"
#include "core/trim.h"
#include "core/utf8.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/registry/reg_text.h"
#include "scanner/registry/residue_scan.h"
#include "scanner/registry/shell_icon_reg_file.h"

namespace marsolin::registry {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::registry");

constexpr std::string_view k_prefix = "HKEY_CLASSES_ROOT\\Applications\\";
const std::wstring k_applications = L"Applications";
constexpr std::string_view k_editor_header = "Windows Registry Editor";
constexpr auto k_export_limit = std::chrono::minutes(2);

// Every export of the process gets a file of its own, so two backups that
// run at once never read each other's key.
std::filesystem::path fresh_export_file(const std::filesystem::path& folder) {
  static std::atomic<unsigned long long> counter{0};
  return folder / platform::to_wide(strfmt("corvalde_temp_export_{}_{}.reg", ::GetCurrentProcessId(), counter++));
}

Result<std::string> strict_utf16le(std::string_view bytes) {
  std::size_t units = bytes.size() / 2;
  auto unit_at = [&](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = unit_at(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return err(strfmt("unpaired surrogate found at unit {}", i));
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units) return err(strfmt("unpaired surrogate found at unit {}", i));
      std::uint32_t low = unit_at(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return err(strfmt("unpaired surrogate found at unit {}", i));
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

// What reg said when it failed: standard error, else standard output
// (where Wine's reg writes its messages).
std::string reg_message(const platform::ChildOutput& run) {
  auto message = std::string(trim_space(platform::utf8_lossy(run.err)));
  if (message.empty()) message = std::string(trim_space(platform::utf8_lossy(run.out)));
  return message;
}

struct HivePlace {
  ClassesHive hive;
  HKEY root;
  const wchar_t* short_root;  // as reg takes it
  const char* long_root;      // as reg writes it
};
const HivePlace k_hives[] = {{ClassesHive::user, HKEY_CURRENT_USER, L"HKCU", "HKEY_CURRENT_USER"},
                             {ClassesHive::machine, HKEY_LOCAL_MACHINE, L"HKLM", "HKEY_LOCAL_MACHINE"}};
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

// One key's export: its lines, or what went wrong when reg made no copy.
struct KeyExport {
  std::optional<std::vector<std::string>> lines;
  std::string message;
};

Result<KeyExport> export_key(const std::wstring& short_path, const BackupContext& context) {
  if (!context.temp_folder) return err(context.temp_folder.error());
  auto temp = fresh_export_file(*context.temp_folder);
  platform::ChildOptions options;
  options.time_limit = k_export_limit;
  auto run = platform::run_captured(context.reg_tool, {L"export", short_path, temp.wstring(), L"/y"}, options);
  if (!run) return err("执行 reg export 失败: " + run.error());
  if (run->end != platform::ChildEnd::exited || run->exit_code != 0) {
    (void)platform::delete_file(temp);
    return KeyExport{std::nullopt,
                     run->end == platform::ChildEnd::exited ? reg_message(*run) : "reg export 未按时结束"};
  }
  auto bytes = read_back_export(temp);
  (void)platform::delete_file(temp);
  if (!bytes) return KeyExport{std::nullopt, bytes.error()};
  auto text = decode_reg_export(*bytes);
  if (!text) return std::move(text).take_error();
  auto lines = export_body_lines(*text);
  if (lines.empty()) return KeyExport{std::nullopt, "导出的文件为空"};
  return KeyExport{std::move(lines), {}};
}

// The key as the program reads it itself; a key it cannot copy whole is
// one without a copy, kept.
Result<KeyExport> copy_key(const HivePlace& place, const std::wstring& key_name) {
  auto lines = copy_key_lines(place.root, place.long_root, classes_key(key_name));
  if (!lines) return KeyExport{std::nullopt, lines.error()};
  return KeyExport{std::move(*lines), {}};
}

std::vector<std::string> fallback_block(const std::string& message, const std::string& path, const std::string& issue) {
  return {"; [回退] reg export 失败: " + message + ". 手动记录路径", "[" + path + "]",
          "; 此条目备份失败，请手动检查: " + issue};
}

struct ExportOutcome {
  std::vector<std::string> lines;      // the export blocks, or the fallback blocks
  std::optional<std::string> refusal;  // set when a key stays for want of a copy
  std::vector<ClassesHive> hives;      // whose key the lines hold
};

Result<ExportOutcome> export_entry(const RegistryEntry& entry, const std::wstring& key_name,
                                   const BackupContext& context) {
  ExportOutcome outcome;
  std::vector<std::string> failures;
  bool found = false;
  for (const auto& place : k_hives) {
    if (is_missing(key_status(place.root, classes_key(key_name)))) continue;
    found = true;
    auto exported = place.hive == ClassesHive::user && context.copy_user_keys
                        ? copy_key(place, key_name)
                        : export_key(std::wstring(place.short_root) + L"\\" + classes_key(key_name), context);
    if (!exported) return std::move(exported).take_error();
    if (exported->lines) {
      outcome.lines.insert(outcome.lines.end(), exported->lines->begin(), exported->lines->end());
      outcome.hives.push_back(place.hive);
      continue;
    }
    auto block = fallback_block(exported->message, long_path(place, key_name), entry.issue);
    outcome.lines.insert(outcome.lines.end(), block.begin(), block.end());
    failures.push_back(exported->message);
  }
  if (!found) {
    // In neither hive: the merged view's export says why, and nothing is lost.
    auto exported = export_key(L"HKCR\\" + k_applications + L"\\" + key_name, context);
    if (!exported) return std::move(exported).take_error();
    outcome.lines = exported->lines ? *exported->lines : fallback_block(exported->message, entry.path, entry.issue);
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

Result<std::string> decode_reg_export(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    auto text = strict_utf16le(bytes.substr(2));
    if (!text) return err("UTF-16 解码失败: " + text.error());
    return text;
  }
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) {
    auto body = bytes.substr(3);
    if (!is_valid_utf8(body)) return err("UTF-8 解码失败: invalid utf-8 sequence");
    return std::string(body);
  }
  return platform::utf8_lossy(bytes);
}

std::vector<std::string> export_body_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  std::size_t first = 0;
  while (first < lines.size() && (lines[first].empty() || lines[first].starts_with(k_editor_header))) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
  return lines;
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
    auto exported = export_entry(entries[i], names[i], context);
    if (!exported) return std::move(exported).take_error();
    lines.insert(lines.end(), exported->lines.begin(), exported->lines.end());
    lines.emplace_back();
    backup.not_backed_up.push_back(std::move(exported->refusal));
    backup.exported.push_back(std::move(exported->hives));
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
