#include "scanner/leftovers/app_map.h"

#include <algorithm>
#include <array>

#include "core/log.h"
#include "core/trim.h"
#include "core/utf8.h"
#include "installed_apps/uninstall_registry.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/leftovers/install_history.h"
#include "scanner/leftovers/vocabulary.h"

namespace marsolin::scanner::leftovers {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::leftovers");

bool is_never_parent_key(std::string_view name) {
  return name == "users" || name == "programdata" || name == "program files" || name == "program files (x86)";
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view first_word(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = 0;
    if (is_unicode_space(decode_utf8_at(text, at, n))) break;
    at += n ? n : 1;
  }
  return text.substr(0, at);
}

std::vector<std::string> folder_keys_of(const InstalledAppEntry& app) {
  std::vector<std::string> keys;
  for (const auto& path : app.install_paths) {
    for (auto& key : install_path_name_keys(path)) keys.push_back(std::move(key));
  }
  if (app.install_location) {
    // The install folder's own name counts even where the path rules drop it
    // ("Acme.Photo", "7-zip"): it is the name the program's data goes by.
    if (auto last = final_name(*app.install_location)) {
      std::string name = platform::lower_full(*last);
      if (!name.empty()) keys.push_back(std::move(name));
    }
    if (auto parent = parent_final_name(*app.install_location)) {
      std::string name = platform::lower_full(*parent);
      if (!name.empty() && !is_never_parent_key(name)) keys.push_back(std::move(name));
    }
  }
  std::string publisher = platform::lower_full(app.publisher);
  std::string word(first_word(trim_space(publisher)));
  while (!word.empty() && (word.back() == ',' || word.back() == '.')) word.pop_back();
  if (word.size() >= 4 && word.find("microsoft") == std::string::npos) keys.push_back(std::move(word));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

bool has_exe_extension(std::string_view name) {
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && platform::lower_full(name.substr(dot + 1)) == "exe";
}

bool holds_executable(const std::filesystem::path& folder) {
  auto start = platform::folder_behind(folder);
  if (!start) return false;
  bool found = false;
  platform::WalkVisitor v;
  v.entry = [&found](const platform::WalkEntry& e) {
    if (e.is_file() && has_exe_extension(e.utf8_name())) {
      found = true;
      return platform::WalkStep::stop;
    }
    return platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.max_depth = 2;
  platform::walk(*start, v, options);
  return found;
}

template <class Index, class Answer>
std::optional<std::string> look_up_tokens(const Index& index, std::string_view name, const Answer& answer) {
  for (const auto& token : name_tokens_in_order(name)) {
    if (auto it = index.find(token); it != index.end()) return answer(it->second);
  }
  // A name written as one word ("acmephoto") still holds a long token.
  const typename Index::value_type* best = nullptr;
  for (const auto& entry : index) {
    if (entry.first.size() <= 4 || name.find(entry.first) == std::string_view::npos) continue;
    if (!best || entry.first.size() > best->first.size()) best = &entry;
  }
  if (best) return answer(best->second);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> path_named_by_value(std::string_view value) {
  std::string_view text = trim_space(value);
  if (text.empty()) return std::nullopt;
  if (auto quote = text.find('"'); quote != std::string_view::npos) {
    text = text.substr(quote + 1);
    if (auto end = text.find('"'); end != std::string_view::npos) text = text.substr(0, end);
  } else {
    text = first_word(text);
  }
  text = trim_space(text);
  while (!text.empty() && text.back() == ',') text.remove_suffix(1);
  while (text.ends_with(",0")) text.remove_suffix(2);
  if (text.size() < 3 || !is_ascii_letter(text[0]) || text[1] != ':' || text[2] != '\\') return std::nullopt;
  return std::string(text);
}

std::optional<InstalledAppEntry> installed_app_entry(const RegisteredValues& values) {
  if (!values.display_name || values.display_name->empty()) return std::nullopt;
  InstalledAppEntry app;
  app.display_name = *values.display_name;
  if (values.install_location && !values.install_location->empty()) {
    app.install_location = *values.install_location;
    app.install_paths.push_back(*values.install_location);
  }
  for (const auto* value : {&values.location_root, &values.display_icon, &values.uninstall_string}) {
    if (!*value) continue;
    if (auto path = path_named_by_value(**value)) app.install_paths.push_back(std::move(*path));
  }
  app.publisher = values.publisher.value_or("");
  app.folder_keys = folder_keys_of(app);
  return app;
}

std::vector<RegisteredValues> read_registered_programs() {
  std::vector<RegisteredValues> out;
  installed_apps::for_each_program_key([&out](const platform::RegKey& key, const installed_apps::UninstallLocation&) {
    RegisteredValues v;
    v.display_name = installed_apps::read_text(key, L"DisplayName");
    if (!v.display_name || v.display_name->empty()) return;
    v.install_location = installed_apps::read_text(key, L"InstallLocation");
    v.location_root = installed_apps::read_text(key, L"LocationRoot");
    v.display_icon = installed_apps::read_text(key, L"DisplayIcon");
    v.uninstall_string = installed_apps::read_text(key, L"UninstallString");
    v.publisher = installed_apps::read_text(key, L"Publisher");
    out.push_back(std::move(v));
  });
  return out;
}

std::vector<std::filesystem::path> default_portable_roots(const LeftoverScanServices& services) {
  std::vector<std::filesystem::path> roots;
  for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramData"}) {
    if (auto value = platform::environment_variable(name)) roots.emplace_back(*value);
  }
  auto local = services.local_app_data ? services.local_app_data() : platform::local_app_data();
  if (local) {
    roots.push_back(*local / L"Programs");
    roots.push_back(*local);
  }
  auto roaming = services.roaming_app_data ? services.roaming_app_data() : platform::roaming_app_data();
  if (roaming) roots.push_back(*roaming);
  return roots;
}

std::map<std::string, std::string> portable_inventory(std::vector<std::filesystem::path> roots,
                                                      const std::set<std::string>& program_keys) {
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  std::map<std::string, std::string> found;
  for (const auto& root : roots) {
    std::vector<std::pair<std::filesystem::path, std::string>> folders;
    platform::list_folder(root, [&](const platform::WalkEntry& e) {
      if (e.is_dir() || e.is_dir_link()) folders.emplace_back(e.fs_path(), e.utf8_name());
      return platform::WalkStep::skip;
    });
    for (auto& [path, name] : folders) {
      std::string lower = platform::lower_full(name);
      if (lower.empty() || program_keys.contains(lower) || is_generic_folder_name(lower) || name.starts_with('.')) {
        continue;
      }
      if (holds_executable(path)) found[lower] = name;
    }
  }
  g_log.info("便携应用清单: 认出 {} 个未登记目录", found.size());
  return found;
}

InstalledAppMap assemble_installed_app_map(std::vector<InstalledAppEntry> apps,
                                           std::map<std::string, std::string> portable_apps) {
  InstalledAppMap map;
  map.apps = std::move(apps);
  map.portable_apps = std::move(portable_apps);
  for (std::size_t i = 0; i < map.apps.size(); ++i) {
    const auto& app = map.apps[i];
    std::string normal = normalize_app_name(app.display_name);
    if (!normal.empty()) map.display_names.insert(normal);
    for (const auto& key : app.folder_keys) {
      map.key_index[key].push_back(i);
      map.known_folder_names.insert(key);
    }
    for (const auto& token : name_tokens_in_order(normal)) map.display_name_tokens[token].push_back(i);
  }
  for (const auto& [lower, name] : map.portable_apps) map.known_folder_names.insert(lower);
  return map;
}

void add_history(InstalledAppMap& map, const std::set<std::string>& history) {
  for (const auto& name : history) {
    if (!map.known_folder_names.contains(name)) map.history_candidates.insert(name);
  }
  // Candidates in byte order: of several sharing a token, the smallest keeps it.
  for (const auto& candidate : map.history_candidates) {
    for (const auto& token : name_tokens_in_order(candidate)) map.uninstalled_tokens.try_emplace(token, candidate);
  }
}

InstalledAppMap build_installed_app_map(const LeftoverScanServices& services) {
  std::vector<InstalledAppEntry> apps;
  auto registered = services.registered_programs ? services.registered_programs() : read_registered_programs();
  for (const auto& values : registered) {
    if (auto app = installed_app_entry(values)) apps.push_back(std::move(*app));
  }
  std::set<std::string> program_keys;
  for (const auto& app : apps) program_keys.insert(app.folder_keys.begin(), app.folder_keys.end());
  auto roots = services.portable_roots ? services.portable_roots() : default_portable_roots(services);
  auto map = assemble_installed_app_map(std::move(apps), portable_inventory(std::move(roots), program_keys));

  DataDirectoryFn data_directory = services.data_directory;
  if (!data_directory) data_directory = [] { return std::filesystem::path(); };
  HistoryReader reader = services.read_history ? services.read_history : HistoryReader(read_history_file);
  std::set<std::string> history;
  if (services.data_directory) history = exchange_install_history(data_directory, reader, map.known_folder_names);
  add_history(map, history);
  g_log.info(
      "已安装应用映射构建完成: {} 个应用, {} 个已知文件夹名, {} 个 DisplayName, {} 个历史残留候选, {} 个已卸载词元",
      map.apps.size(), map.known_folder_names.size(), map.display_names.size(), map.history_candidates.size(),
      map.uninstalled_tokens.size());
  return map;
}

std::optional<std::string> app_for_folder_key(const InstalledAppMap& map, std::string_view name) {
  auto it = map.key_index.find(std::string(name));
  if (it == map.key_index.end() || it->second.empty()) return std::nullopt;
  return map.apps[it->second.front()].display_name;
}

std::optional<std::string> installed_app_for_name(const InstalledAppMap& map, std::string_view name) {
  return look_up_tokens(map.display_name_tokens, name,
                        [&map](const std::vector<std::size_t>& apps) { return map.apps[apps.front()].display_name; });
}

std::optional<std::string> uninstalled_app_for_name(const InstalledAppMap& map, std::string_view name) {
  return look_up_tokens(map.uninstalled_tokens, name, [](const std::string& candidate) { return candidate; });
}

}  // namespace marsolin::scanner::leftovers
