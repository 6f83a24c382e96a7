#include "scanner/registry/residue_backup.h"

#include <atomic>
#include <chrono>

#include "core/log.h"
#include "core/strfmt.h"
#include "core/trim.h"
#include "core/utf8.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/registry/residue_scan.h"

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

struct ExportOutcome {
  std::vector<std::string> lines;      // the export block, or the fallback block
  std::optional<std::string> refusal;  // set when the key stays for want of a copy
};

Result<ExportOutcome> export_entry(const RegistryEntry& entry, const std::wstring& key_name,
                                   const BackupContext& context) {
  auto temp = fresh_export_file(context.temp_folder);
  std::wstring short_path = L"HKCR\\" + k_applications + L"\\" + key_name;
  platform::ChildOptions options;
  options.time_limit = k_export_limit;
  auto run = platform::run_captured(context.reg_tool, {L"export", short_path, temp.wstring(), L"/y"}, options);
  if (!run) return err("执行 reg export 失败: " + run.error());
  ExportOutcome outcome;
  if (run->end != platform::ChildEnd::exited || run->exit_code != 0) {
    std::string message = run->end == platform::ChildEnd::exited ? reg_message(*run) : "reg export 未按时结束";
    (void)platform::delete_file(temp);
    outcome.lines = {"; [回退] reg export 失败: " + message + ". 手动记录路径", "[" + entry.path + "]",
                     "; 此条目备份失败，请手动检查: " + entry.issue};
    LSTATUS status = ERROR_SUCCESS;
    auto key = platform::RegKey::open(HKEY_CLASSES_ROOT, k_applications + L"\\" + key_name, KEY_READ, &status);
    if (key || (status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND)) {
      outcome.refusal = "注册表备份失败，未删除: " + message;
    }
    return outcome;
  }
  auto bytes = platform::read_file(temp);
  (void)platform::delete_file(temp);
  if (!bytes) return err("读取临时导出文件失败: " + bytes.error());
  auto text = decode_reg_export(*bytes);
  if (!text) return std::move(text).take_error();
  outcome.lines = export_body_lines(*text);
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
  }
  auto bytes = encode_reg_file(lines);
  std::string stem = "corvalde_registry_backup_" + platform::format_file_stamp(named_at);
  for (unsigned n = 0;; ++n) {
    auto file = folder / platform::to_wide(n == 0 ? stem + ".reg" : strfmt("{}_{}.reg", stem, n));
    bool exists = false;
    auto written = platform::write_new_file(file, bytes, &exists);
    if (written) {
      backup.file = file;
      break;
    }
    if (!exists || n >= 10'000) return err("创建备份文件失败: " + written.error());
  }
  g_log.info("注册表备份已保存: {}", platform::to_utf8(backup.file.wstring()));
  return backup;
}

Result<void> delete_registry_key(const RegistryEntry& entry) {
  auto name = association_key_name(entry.path);
  if (!name) return std::move(name).take_error();
  auto parent = platform::RegKey::open(HKEY_CLASSES_ROOT, k_applications, KEY_WRITE);
  if (!parent) return err("打开父键失败: " + parent.error());
  if (auto deleted = parent->delete_subtree(*name); !deleted) return err("删除注册表键失败: " + deleted.error());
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
