#include "data_dir/data_dir.h"

#include <windows.h>

#include <functional>

#include "cleaner/path_judge.h"
#include "core/json_read.h"
#include "core/log.h"
#include "data_dir/legacy_migration.h"
#include "platform/error.h"
#include "platform/file_digest.h"
#include "platform/files.h"
#include "platform/held_copy.h"
#include "platform/known_folders.h"
#include "platform/long_path.h"
#include "platform/own_folders.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "runtime/runtime.h"

namespace marsolin::data_dir {
namespace {

const diag::Logger g_log("varnwick_lib::data_dir");
namespace fs = std::filesystem;
using runtime::normalize_path_for_compare;
using runtime::path_text;

bool same_folder(const fs::path& a, const fs::path& b) {
  return normalize_path_for_compare(a) == normalize_path_for_compare(b);
}

// ---- configuration -------------------------------------------------------

struct Loaded {
  std::optional<DataDirConfig> config;
  bool unparsable = false;  // the file has content that is not a configuration
};

// Read only from a plain file: a link in its place (the user may point it
// anywhere) is named in the log and never read through.
Loaded load_config(const fs::path& file) {
  Loaded out;
  auto facts = platform::entry_facts(file);
  if (!facts) return out;
  if (facts->is_link() || (facts->attributes & platform::k_attr_directory)) {
    g_log.warn("配置文件不是普通文件（可能是链接），未读取: {}", path_text(file));
    return out;
  }
  auto text = platform::read_file(file);
  if (!text) return out;
  if (!is_valid_utf8(*text)) {
    out.unparsable = true;
    return out;
  }
  auto parsed = parse_data_dir_config(*text);
  if (!parsed) {
    g_log.warn("读取配置文件失败 {}: {}", path_text(file), parsed.error());
    out.unparsable = true;
    return out;
  }
  out.config = std::move(*parsed);
  return out;
}

// A configuration that no longer parses is kept beside it before the
// resolution writes the defaults over it: as "config.json.bad", or when an
// earlier one is kept there already, "config.json.bad.2" and so on.
void keep_unparsable_config(const fs::path& file) {
  constexpr unsigned k_most_copies = 99;
  auto text = platform::read_file(file);
  if (!text) {
    g_log.warn("保留无法解析的配置文件失败 {}: {}", path_text(file), text.error());
    return;
  }
  // Whole and on disk before the defaults are written over the original.
  auto kept = platform::write_whole_new_file(
      file.parent_path(),
      [name = file.filename().native()](unsigned n) {
        return name + (n == 0 ? std::wstring(L".bad") : L".bad." + std::to_wstring(n + 1));
      },
      *text, k_most_copies);
  if (kept) return;
  if (platform::path_exists(file.parent_path() /
                            (file.filename().native() + L".bad." + std::to_wstring(k_most_copies)))) {
    g_log.warn("保留无法解析的配置文件失败 {}: 已有 {} 份副本", path_text(file), k_most_copies);
  } else {
    g_log.warn("保留无法解析的配置文件失败 {}: {}", path_text(file), kept.error());
  }
}

}  // namespace

// Older portable builds kept their configuration under Local AppData.
void DataDirectory::copy_legacy_portable_config(const fs::path& config_file) const {
  if (platform::path_exists(config_file)) return;
  auto legacy = legacy_base();
  if (!legacy) return;
  for (const fs::path& candidate : {*legacy / L"config" / L"config.json", *legacy / L"config.json"}) {
    // A folder on the way that is a link is not read through either.
    if (platform::is_link_path(*legacy) || platform::is_link_path(candidate.parent_path())) {
      g_log.warn("旧版配置所在目录是链接，未读取: {}", path_text(candidate));
      return;
    }
    if (!load_data_dir_config(candidate)) continue;
    // What is written is what was just found to be a configuration.
    auto text = platform::read_file(candidate);
    if (!text || !parse_data_dir_config(*text)) continue;
    fs::path folder = config_file.parent_path();
    if (auto made = platform::make_dirs(folder); !made) {
      g_log.warn("创建便携版配置目录失败 {}: {}", path_text(folder), made.error());
      return;
    }
    // Whole under its name or not there, and never over one made meanwhile.
    auto copied = platform::write_whole_new_file(
        folder, [name = config_file.filename().native()](unsigned) { return name; }, *text, 1);
    if (!copied) {
      g_log.warn("复制旧版配置失败 {} -> {}: {}", path_text(candidate), path_text(config_file), copied.error());
    } else {
      g_log.info("已复制旧版便携配置 {} -> {}", path_text(candidate), path_text(config_file));
    }
    return;
  }
}

namespace {

// ---- copying ---------------------------------------------------------------

// "\\?\C:\x" and "C:\x" name one folder; the nesting test compares them alike.
fs::path comparable_form(const fs::path& absolute) {
  std::wstring text = absolute.native();
  if (text.starts_with(L"\\\\?\\UNC\\")) {
    text = L"\\\\" + text.substr(8);
  } else if (text.starts_with(L"\\\\?\\")) {
    text = text.substr(4);
  }
  auto full = platform::full_path(text);
  return full ? fs::path(*full) : fs::path(text);
}

// The same path component by component: separators of either kind, repeated
// or trailing, do not matter; letter case does.
std::wstring component_form(const fs::path& path) {
  std::wstring out;
  const std::wstring& text = path.native();
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i] == L'/' ? L'\\' : text[i];
    bool keep_double = i == 1 && out == L"\\";  // the "\\" of a UNC or verbatim prefix
    if (c == L'\\' && !out.empty() && out.back() == L'\\' && !keep_double) continue;
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == L'\\' && !out.ends_with(L":\\") && out != L"\\\\") out.pop_back();
  return out;
}

}  // namespace

// ---- public ------------------------------------------------------------------

DataDirectory& program_data_directory() {
  static DataDirectory directory;
  return directory;
}

fs::path DataDirectory::current() {
  if (!resolved_.load(std::memory_order_acquire)) {
    std::lock_guard init(init_lock_);
    if (!resolved_.load(std::memory_order_relaxed)) {
      Resolution resolved = resolve();
      {
        std::unique_lock write(lock_);
        path_ = std::move(resolved.folder);
        refused_ = std::move(resolved.refused);
      }
      resolved_.store(true, std::memory_order_release);
    }
  }
  std::shared_lock read(lock_);
  return path_;
}

std::string DataDirectory::text() { return path_text(current()); }

std::optional<std::string> DataDirectory::configured_refusal() {
  (void)current();
  std::shared_lock read(lock_);
  return refused_;
}

std::optional<fs::path> DataDirectory::config_file() const {
  auto base = runtime::app_base_dir(copy_);
  if (!base) return std::nullopt;
  return *base / L"config" / L"config.json";
}

fs::path DataDirectory::default_dir() const {
  auto base = runtime::app_base_dir(copy_);
  return base ? *base / L"data" : fs::path(L".");
}

std::optional<fs::path> DataDirectory::legacy_base() const {
  auto local = copy_.local_app_data_folder();
  if (!local) return std::nullopt;
  return *local / runtime::k_base_dir_name;
}

std::optional<DataDirConfig> load_data_dir_config(const fs::path& file) { return load_config(file).config; }

namespace {

// Why a configured folder is not taken as the data directory: it is judged
// as the folder a move would put data in is, so "config.json" cannot steer
// the program's writes into a place only administrators may change.
std::optional<std::string> data_folder_refusal(const std::string& folder, const fs::path& data_dir) {
  cleaner::CleanerServices judged_with;
  judged_with.data_dir = [&data_dir]() -> Result<fs::path> { return data_dir; };
  auto judged =
      cleaner::judge_path(folder, cleaner::JudgeOperation::move_target, cleaner::read_protected_places(judged_with));
  return judged.refusal;
}

std::optional<std::string> configured_folder_refusal(const std::string& folder, const fs::path& default_dir) {
  auto refusal = data_folder_refusal(folder, default_dir);
  if (!refusal) return std::nullopt;
  return "配置中的数据目录不能放在这里（" + *refusal + "），已改用默认目录: " + folder;
}

}  // namespace

DataDirectory::Resolution DataDirectory::resolve() const {
  fs::path default_dir = this->default_dir();
  bool portable = this->portable();
  auto config_file = this->config_file();

  if (portable && config_file) copy_legacy_portable_config(*config_file);

  std::optional<DataDirConfig> config;
  std::string label = "配置";
  if (config_file) {
    Loaded loaded = load_config(*config_file);
    if (loaded.unparsable) keep_unparsable_config(*config_file);
    config = std::move(loaded.config);
  }
  if (!config && !portable) {
    if (auto legacy = legacy_base()) {
      config = load_data_dir_config(*legacy / L"config.json");
      if (config) label = "旧配置迁移";
    }
  }

  if (!config) {
    migrate_legacy_default(default_dir, portable);
    fs::path chosen = choose_writable(default_dir, portable);
    if (auto saved = save_config(chosen); !saved) g_log.warn("保存默认数据目录配置失败: {}", saved.error());
    g_log.info("数据目录 (默认): {}", path_text(chosen));
    return {chosen, std::nullopt};
  }

  fs::path candidate;
  bool is_default = false;
  if (portable && config->portable_relative()) {
    candidate = default_dir;
    is_default = true;
  } else if (!is_absolute_path_text(config->data_dir)) {
    g_log.warn("配置中的数据目录不是绝对路径，将回退到默认目录: {}", config->data_dir);
    candidate = default_dir;
    is_default = true;
  } else {
    candidate = fs::path(platform::to_wide(config->data_dir));
    if (auto legacy = legacy_base()) {
      if (same_folder(candidate, *legacy) || (portable && same_folder(candidate, *legacy / L"data"))) {
        candidate = default_dir;
        is_default = true;
      }
    }
  }
  std::optional<std::string> refused;
  if (!is_default && !same_folder(candidate, default_dir)) {
    refused = configured_folder_refusal(config->data_dir, default_dir);
    if (refused) {
      g_log.warn("{}", *refused);
      candidate = default_dir;
      is_default = true;
    }
  }
  if (is_default) migrate_legacy_default(default_dir, portable);
  fs::path chosen = choose_writable(candidate, portable);
  // A refused choice stays in the file, so the reason is shown again until
  // the user picks another folder.
  if (!refused) {
    if (auto saved = save_config(chosen); !saved) g_log.warn("保存数据目录配置失败: {}", saved.error());
  }
  g_log.info("数据目录 ({}): {}", label, path_text(chosen));
  return {chosen, std::move(refused)};
}

fs::path DataDirectory::choose_writable(const fs::path& folder, bool portable) const {
  if (probe_dir_writable(folder)) return folder;
  if (!portable) {
    g_log.warn("数据目录不可写: {}", path_text(folder));
    return folder;
  }
  if (auto legacy = legacy_base()) {
    fs::path fallback = *legacy / L"data";
    if (probe_dir_writable(fallback)) {
      g_log.warn("便携目录不可写，数据改用 {}（原目录: {}）", path_text(fallback), path_text(folder));
      return fallback;
    }
  }
  g_log.warn("便携目录与备用目录均不可写，继续使用: {}", path_text(folder));
  return folder;
}

Result<void> probe_dir_writable(const fs::path& folder) {
  if (auto made = platform::make_dirs(folder); !made) {
    return err("无法创建目录 " + path_text(folder) + ": " + made.error());
  }
  fs::path probe = folder / platform::to_wide(".corvalde-write-probe-" + std::to_string(::GetCurrentProcessId()));
  // A new name only: a link planted at the probe's name is never written
  // through (one left by an earlier copy goes first).
  bool left_before = false;
  auto written = platform::write_new_file(probe, "", &left_before);
  if (!written && left_before && platform::delete_file(probe)) written = platform::write_new_file(probe, "");
  if (!written) {
    return err("目录不可写 " + path_text(folder) + ": " + written.error());
  }
  (void)platform::delete_file(probe);
  return ok();
}

Result<void> DataDirectory::save_config(const fs::path& data_dir) const {
  auto file = config_file();
  if (!file) return err("无法确定配置文件路径");
  auto folder = runtime::parent_of(*file);
  if (!folder) return err("配置文件路径无效: " + path_text(*file));
  if (auto made = platform::make_dirs(*folder); !made) {
    return err("创建配置目录失败 " + path_text(*folder) + ": " + made.error());
  }
  DataDirConfig record{path_text(data_dir), std::nullopt};
  auto base = runtime::app_base_dir(copy_);
  if (portable() && base && same_folder(data_dir, *base / L"data")) {
    record = DataDirConfig{"data", "relative"};
  }
  if (auto written = platform::write_file_atomic(*file, data_dir_config_text(record)); !written) {
    return err("写入配置文件失败 " + path_text(*file) + ": " + written.error());
  }
  return ok();
}

void DataDirectory::migrate_legacy_default(const fs::path& default_dir, bool portable) const {
  auto legacy = legacy_base();
  if (!legacy) return;
  auto migrated =
      portable ? run_legacy_appdata_migration(*legacy, default_dir) : run_installed_legacy_copy(*legacy, default_dir);
  if (!migrated) {
    g_log.warn(portable ? "迁移旧版便携数据失败 {} -> {}: {}" : "迁移旧版默认数据目录失败 {} -> {}: {}",
               path_text(*legacy), path_text(default_dir), migrated.error());
  }
}

std::string not_copied_text(const NotCopied& left_out) {
  if (left_out.empty()) return {};
  std::string out = "未复制的链接: ";
  for (std::size_t i = 0; i < left_out.size(); ++i) {
    if (i) out += "、";
    out += path_text(left_out[i]);
  }
  return out;
}

namespace {

// Each named item by the rules of `copy_data_items`: a folder by
// `copy_folder` (links inside named in `left_out`), a file by `copy_file`
// (0, or a name already taken, passes).
Result<NotCopied> copy_items(
    const fs::path& source, std::span<const std::wstring_view> items,
    const std::function<Result<void>(const fs::path&, std::wstring_view, NotCopied&)>& copy_folder,
    const std::function<unsigned long(const fs::path&, std::wstring_view)>& copy_file) {
  NotCopied left_out;
  for (std::wstring_view name : items) {
    fs::path from = source / name;
    auto facts = platform::entry_facts(from);
    if (!facts) continue;
    // The user can point an item anywhere; what it points to is not read.
    if (facts->is_link()) {
      left_out.push_back(from);
      continue;
    }
    if (facts->is_folder()) {
      if (auto copied = copy_folder(from, name, left_out); !copied) return std::move(copied).take_error();
      continue;
    }
    // Whole under its name or not there: a later copy passes over a name it finds.
    unsigned long code = copy_file(from, name);
    if (code != 0 && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      return err("复制文件 " + path_text(from) + " 失败: " + platform::os_error_text(code));
    }
  }
  return left_out;
}

}  // namespace

Result<NotCopied> copy_data_items(const fs::path& source, const fs::path& target,
                                  std::span<const std::wstring_view> items) {
  if (auto made = platform::make_dirs(target); !made) return err("创建目标目录失败: " + made.error());
  return copy_items(
      source, items,
      [&](const fs::path& from, std::wstring_view name, NotCopied& left_out) -> Result<void> {
        auto copied = copy_data_dir_recursive(from, target / name);
        if (!copied) return std::move(copied).take_error();
        left_out.insert(left_out.end(), copied->begin(), copied->end());
        return ok();
      },
      [&](const fs::path& from, std::wstring_view name) {
        return platform::copy_whole_to_new_file(from, target / name);
      });
}

namespace {

std::string copy_failure_text(const platform::WalkFailure& failed) {
  switch (failed.kind) {
    case platform::WalkFailureKind::create: return "创建目标目录失败: " + failed.text;
    case platform::WalkFailureKind::open: return "读取源目录失败: " + failed.text;
    case platform::WalkFailureKind::read: return "读取目录条目失败: " + failed.text;
    case platform::WalkFailureKind::copy:
    case platform::WalkFailureKind::remove: break;
  }
  return "复制文件 " + path_text(failed.path) + " 失败: " + failed.text;
}

// The data items into a folder already open, by the rules of
// `copy_data_items`: every folder made and file written relative to it.
Result<NotCopied> copy_data_items_in(const fs::path& source, const platform::HeldFolder& target,
                                     std::span<const std::wstring_view> items) {
  return copy_items(
      source, items,
      [&](const fs::path& from, std::wstring_view name, NotCopied& left_out) -> Result<void> {
        if (auto failed = platform::copy_tree_in(from, target, name, &left_out)) return err(copy_failure_text(*failed));
        return ok();
      },
      [&](const fs::path& from, std::wstring_view name) { return platform::copy_file_in(from, target, name); });
}

}  // namespace

Result<NotCopied> copy_data_dir_recursive(const fs::path& source, const fs::path& target) {
  NotCopied left_out;
  auto failed = platform::copy_tree(source, target, &left_out);
  if (!failed) return left_out;
  return err(copy_failure_text(*failed));
}

Result<fs::path> resolve_absolute_path(const fs::path& path) {
  if (platform::path_exists(path)) {
    auto final = platform::final_path(path);
    if (!final) return err("解析路径 " + path_text(path) + " 失败: " + final.error());
    return fs::path(*final);
  }
  if (is_absolute_path_text(path_text(path))) return path;
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  if (n == 0 || (n = ::GetCurrentDirectoryW(n, cwd.data())) == 0) {
    return err("解析当前目录失败: " + platform::last_error_text());
  }
  cwd.resize(n);
  return fs::path(cwd) / path;
}

Result<NotCopied> DataDirectory::change_to(const std::string& new_text) {
  // A relative folder would pass every test here and be dropped as "not
  // absolute" at the next start: refuse it now.
  if (!is_absolute_path_text(new_text)) {
    return err("新的数据目录必须是完整的绝对路径（例如 D:\\CorvaldeData），不支持相对路径: " + new_text);
  }
  fs::path new_dir(platform::to_wide(new_text));
  fs::path current = this->current();

  auto current_abs = resolve_absolute_path(current);
  if (!current_abs) return std::move(current_abs).take_error();
  auto new_abs = resolve_absolute_path(new_dir);
  if (!new_abs) return std::move(new_abs).take_error();
  if (component_form(*current_abs) == component_form(*new_abs)) return NotCopied{};

  // The resolved forms and the spellings as given are both compared: the
  // system may resolve the existing folder through another name (a drive
  // letter mapped onto one of its parents) while the new one stays as typed.
  auto nested = [](const fs::path& a, const fs::path& b) {
    std::string a_key = normalize_path_for_compare(comparable_form(a));
    std::string b_key = normalize_path_for_compare(comparable_form(b));
    return a_key == b_key || runtime::key_is_inside(a_key, b_key) || runtime::key_is_inside(b_key, a_key);
  };
  if (nested(*current_abs, *new_abs) || nested(current, new_dir)) {
    return err("新的数据目录不能选择当前数据目录本身、其子目录或父目录，请选择一个独立的空文件夹。");
  }
  // The new folder is where a move would put data: judged as a move's target is.
  if (auto refusal = data_folder_refusal(new_text, current)) {
    return err("新的数据目录不能放在这里（" + *refusal + "）: " + new_text);
  }

  if (auto attributes = platform::attributes_of(new_dir)) {
    if (!(*attributes & platform::k_attr_directory)) return err("新的数据目录不是文件夹: " + new_text);
    auto has = platform::folder_has_entries(new_dir);
    if (!has) return err("读取目标目录失败 " + new_text + ": " + has.error());
    if (*has) return err("新的数据目录必须是空文件夹，避免把非 Corvalde 数据混入迁移流程。");
  }
  // Elevated (the data directory held), the new folder is made level by
  // level relative to its opened parents and filled through them, so a link
  // swapped in after the judge looked leads nothing elsewhere.
  std::optional<platform::HeldFolder> into;
  if (platform::holds_own_folder(current)) {
    auto made = platform::make_folders_held(new_dir, false);
    if (!made) return err("无法创建数据目录 " + new_text + ": " + made.error());
    into = std::move(*made);
  } else if (auto made = platform::make_dirs(new_dir); !made) {
    return err("无法创建数据目录 " + new_text + ": " + made.error());
  }

  NotCopied left_out;
  auto current_attributes = platform::attributes_of(current);
  if (current_attributes && (*current_attributes & platform::k_attr_directory)) {
    g_log.info("正在迁移数据: {} -> {}", path_text(current), new_text);
    auto copied = into ? copy_data_items_in(current, *into, k_data_items_on_change)
                       : copy_data_items(current, new_dir, k_data_items_on_change);
    if (!copied) return std::move(copied).take_error();
    left_out = std::move(*copied);
    if (left_out.empty()) {
      g_log.info("数据迁移完成");
    } else {
      g_log.warn("数据迁移未完整，{}", not_copied_text(left_out));
    }
  }
  if (auto saved = save_config(new_dir); !saved) return std::move(saved).take_error();
  {
    std::unique_lock write(lock_);
    path_ = new_dir;
    refused_.reset();
  }
  // Elevated, the new folder is held as the old one was.
  if (platform::holds_own_folder(current)) {
    if (auto held = platform::hold_own_folder(new_dir); !held) g_log.error("{}", held.error());
    platform::let_go_own_folder(current);
  }
  g_log.info("数据目录已更改为: {}", new_text);
  return left_out;
}

}  // namespace marsolin::data_dir
