#include "runtime/runtime.h"

#include <windows.h>

#include "core/log.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/system_facts.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::runtime {
namespace {

const diag::Logger g_log("varnwick_lib::runtime");
namespace fs = std::filesystem;

constexpr std::wstring_view k_uninstall_root = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// REG_SZ and REG_EXPAND_SZ unexpanded; REG_MULTI_SZ with its strings on lines.
std::optional<std::string> read_string_value(const platform::RegKey& key, const std::wstring& name) {
  if (auto s = key.read_string(name)) return platform::to_utf8(*s);
  if (auto list = key.read_multi_string(name)) {
    std::wstring joined;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i) joined.push_back(L'\n');
      joined += (*list)[i];
    }
    return platform::to_utf8(joined);
  }
  return std::nullopt;
}

// The folder an uninstall registration names, if this view has one.
std::optional<fs::path> registered_folder(const platform::RegKey& key) {
  if (auto location = read_string_value(key, L"InstallLocation")) {
    std::string cleaned = clean_registered_path(*location);
    if (!cleaned.empty()) return fs::path(platform::to_wide(cleaned));
  }
  if (auto uninstaller = read_string_value(key, L"UninstallString")) {
    std::string cleaned = clean_registered_path(*uninstaller);
    if (!cleaned.empty()) {
      fs::path p(platform::to_wide(cleaned));
      if (p.has_relative_path()) return p.parent_path();
    }
  }
  return std::nullopt;
}

enum class Verdict { portable, installed, undecided };

Verdict by_manifest(const fs::path& dir) {
  fs::path manifest = dir / k_manifest_name;
  if (!platform::is_plain_file(manifest)) return Verdict::undecided;
  auto text = platform::read_file(manifest);
  Result<PortableManifest> parsed = text ? parse_manifest(*text) : Result<PortableManifest>(err(text.error()));
  if (!parsed) {
    g_log.warn("读取便携版 manifest 失败，将继续检查旧版 marker: {}", path_text(manifest));
    return Verdict::undecided;
  }
  if (parsed->accepted()) return Verdict::portable;
  g_log.warn("便携版 manifest 内容不受支持，将继续检查旧版 marker: {}", path_text(manifest));
  return Verdict::undecided;
}

Verdict by_registration(const Installation& copy, const fs::path& exe_dir) {
  struct View {
    HKEY root;
    REGSAM view;
  };
  const View views[] = {{HKEY_CURRENT_USER, KEY_WOW64_64KEY},
                        {HKEY_CURRENT_USER, KEY_WOW64_32KEY},
                        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
  const std::wstring subkey = std::wstring(k_uninstall_root) + copy.uninstall_entry;
  std::optional<std::string> failure;
  for (const auto& v : views) {
    LSTATUS status = ERROR_SUCCESS;
    auto key = platform::RegKey::open(v.root, subkey, KEY_READ | v.view, &status);
    if (!key) {
      if (status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND) {
        failure = "打开安装登记失败: " + key.error();
      }
      continue;
    }
    auto registered = registered_folder(*key);
    if (!registered) continue;
    std::string registered_key = normalize_path_for_compare(*registered);
    if (registered_key == normalize_path_for_compare(exe_dir)) return Verdict::installed;
    auto up = parent_of(exe_dir);
    if (up && registered_key == normalize_path_for_compare(*up)) return Verdict::installed;
    return Verdict::portable;
  }
  if (failure) {
    g_log.warn("读取安装登记失败，暂按安装版处理以避免数据写入程序目录: {}", *failure);
    return Verdict::installed;
  }
  return Verdict::portable;
}

std::optional<fs::path> local_base_dir(const Installation& copy) {
  auto local = copy.local_app_data_folder();
  if (!local) return std::nullopt;
  return *local / k_base_dir_name;
}

void write_missing_portable_files(const Installation& copy, const fs::path& exe) {
  auto dir = parent_of(exe);
  if (!dir || !detect_portable_mode(copy, exe)) return;
  fs::path marker = *dir / k_marker_name;
  if (!platform::is_plain_file(marker)) {
    if (auto w = platform::write_file(marker, k_marker_content); !w) {
      g_log.debug("补写便携版标记失败（目录可能只读）{}: {}", path_text(marker), w.error());
    }
  }
  fs::path manifest = *dir / k_manifest_name;
  if (!platform::is_plain_file(manifest)) {
    if (auto w = platform::write_file(manifest, manifest_text()); !w) {
      g_log.debug("补写便携版 manifest 失败（目录可能只读）{}: {}", path_text(manifest), w.error());
    }
  }
}

std::optional<WebviewMigrationState> load_webview_state(const fs::path& file) {
  auto text = platform::read_file(file);
  if (!text) return std::nullopt;
  auto state = parse_migration_state(*text, true);
  if (!state) return std::nullopt;
  return *state;
}

// The one-time copy of the shell's default WebView2 folder; its failure text.
std::optional<std::string> migrate_webview_data(const Installation& copy, const fs::path& webview) {
  fs::path state_file = webview / L".migration" / L"legacy_webview_v1.json";
  if (auto state = load_webview_state(state_file); state && state->done()) return std::nullopt;
  auto local = copy.local_app_data_folder();
  if (!local) return std::nullopt;
  fs::path source = *local / k_default_webview_dir_name;
  // Only a real folder is read: a link in its place (the user may point it
  // anywhere) is named and left out, and so is every link inside.
  auto facts = platform::entry_facts(source);
  if (facts && facts->is_link()) {
    g_log.warn("旧版 WebView2 目录是链接，未复制: {}", path_text(source));
  } else if (facts && facts->is_folder() && normalize_path_for_compare(source) != normalize_path_for_compare(webview)) {
    // A failed copy writes no state, so the next start tries again.
    if (auto copied = copy_webview_dir_recursive(source, webview); !copied) return copied.error();
  }
  auto saved = save_webview_migration_state(state_file, {1, true, path_text(source)});
  if (!saved) return saved.error();
  return std::nullopt;
}

}  // namespace

Result<fs::path> Installation::local_app_data_folder() const {
  return local_app_data ? local_app_data() : platform::local_app_data();
}

Result<fs::path> current_exe_path(const Installation& copy) {
  auto exe = copy.system().executable_path();
  if (!exe) return err("无法读取当前程序路径: " + exe.error());
  return *exe;
}

bool detect_portable_mode(const Installation& copy, const fs::path& exe) {
  auto dir = parent_of(exe);
  if (!dir) return false;
  switch (by_manifest(*dir)) {
    case Verdict::portable: return true;
    case Verdict::installed: return false;
    case Verdict::undecided: break;
  }
  if (platform::is_plain_file(*dir / k_marker_name)) return true;
  if (platform::is_plain_file(*dir / k_uninstaller_name)) return false;
  if (auto up = parent_of(*dir); up && parent_of(*up) && platform::is_plain_file(*up / k_uninstaller_name)) {
    return false;
  }
  return by_registration(copy, *dir) == Verdict::portable;
}

bool current_exe_is_portable(const Installation& copy) {
  auto exe = current_exe_path(copy);
  return exe && detect_portable_mode(copy, *exe);
}

DistributionChannel distribution_channel(const Installation& copy) {
  return current_exe_is_portable(copy) ? DistributionChannel::portable : DistributionChannel::installer;
}

std::optional<fs::path> app_base_dir(const Installation& copy) {
  auto exe = current_exe_path(copy);
  if (!exe) return std::nullopt;
  if (detect_portable_mode(copy, *exe)) return parent_of(*exe);
  return local_base_dir(copy);
}

std::optional<fs::path> portable_webview_dir(const Installation& copy) {
  auto exe = current_exe_path(copy);
  if (!exe || !detect_portable_mode(copy, *exe)) return std::nullopt;
  auto base = app_base_dir(copy);
  if (!base) return std::nullopt;
  return *base / k_webview_dir_name;
}

std::optional<fs::path> init_runtime(const Installation& copy) {
  if (auto exe = current_exe_path(copy)) write_missing_portable_files(copy, *exe);
  auto webview = portable_webview_dir(copy);
  if (!webview) return std::nullopt;
  if (auto made = platform::make_dirs(*webview); !made) {
    g_log.warn("无法创建便携版 WebView2 数据目录 {}: {}", path_text(*webview), made.error());
    return std::nullopt;
  }
  if (auto failure = migrate_webview_data(copy, *webview)) g_log.warn("迁移旧版 WebView2 数据失败: {}", *failure);
  return webview;
}

Result<void> copy_webview_dir_recursive(const fs::path& source, const fs::path& target) {
  std::vector<fs::path> links;
  auto failed = platform::copy_tree(source, target, &links);
  for (const auto& link : links) g_log.warn("旧版 WebView2 数据中的链接未复制: {}", path_text(link));
  if (!failed) return ok();
  using platform::WalkFailureKind;
  switch (failed->kind) {
    case WalkFailureKind::open:
      return err("读取旧版 WebView2 目录失败 " + path_text(failed->path) + ": " + failed->text);
    case WalkFailureKind::read: return err("读取 WebView2 条目失败: " + failed->text);
    case WalkFailureKind::create: return err("创建 WebView2 子目录失败: " + failed->text);
    case WalkFailureKind::copy:
    case WalkFailureKind::remove: break;
  }
  return err("复制 WebView2 数据失败 " + path_text(failed->path) + " -> " + path_text(failed->other) + ": " +
             failed->text);
}

Result<void> save_webview_migration_state(const fs::path& file, const WebviewMigrationState& state) {
  auto dir = parent_of(file);
  if (!dir) return err("WebView2 迁移状态路径无效: " + path_text(file));
  if (auto made = platform::make_dirs(*dir); !made) return err("创建 WebView2 迁移状态目录失败: " + made.error());
  auto written = platform::write_file_atomic(file, migration_state_text(state));
  if (!written) return err("写入 WebView2 迁移状态失败 " + path_text(file) + ": " + written.error());
  return ok();
}

}  // namespace marsolin::runtime
