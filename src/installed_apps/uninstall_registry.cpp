#include "installed_apps/uninstall_registry.h"

#include "core/trim.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "scanner/registry/reg_text.h"
#include "scanner/registry/residue_backup.h"

namespace marsolin::installed_apps {
namespace {

constexpr const wchar_t* k_uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* k_uninstall_wow = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

}  // namespace

const std::array<UninstallLocation, 3>& uninstall_locations() {
  static const std::array<UninstallLocation, 3> locations = {
      UninstallLocation{HKEY_LOCAL_MACHINE, k_uninstall},
      UninstallLocation{HKEY_LOCAL_MACHINE, k_uninstall_wow},
      UninstallLocation{HKEY_CURRENT_USER, k_uninstall},
  };
  return locations;
}

void for_each_program_key(const std::function<void(const platform::RegKey&, const UninstallLocation&)>& visit) {
  for (const auto& where : uninstall_locations()) {
    auto location = platform::RegKey::open(where.root, where.path, KEY_READ);
    if (!location) continue;
    auto ids = location->subkey_names(platform::OddEntries::skip);
    if (!ids) continue;
    for (const auto& id : *ids) {
      if (auto key = platform::RegKey::open(location->get(), id, KEY_READ)) visit(*key, where);
    }
  }
}

Result<platform::RegKey> UninstallRegistry::open_location(const UninstallLocation& where, REGSAM access,
                                                          LSTATUS* status) {
  return platform::RegKey::open(where.root, where.path, access, status);
}

Result<platform::RegKey> UninstallRegistry::open_program(const platform::RegKey& location, const std::wstring& id,
                                                         LSTATUS* status) {
  return platform::RegKey::open(location.get(), id, KEY_READ, status);
}

Result<std::filesystem::path> UninstallRegistry::back_up_program(const UninstallLocation& where, const std::wstring& id,
                                                                 const std::filesystem::path& folder) {
  if (auto made = platform::make_dirs(folder); !made) return std::move(made).take_error();
  // The id goes into a file name: characters a name cannot hold become "_".
  std::wstring name = L"uninstall_" + id;
  for (auto& c : name) {
    if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) c = L'_';
  }
  name += L"_" + std::to_wstring(platform::now_instant().unix_ms);
  // Read by the program and written whole under a new name: no tool writes
  // into the user's folder with an elevated program's rights.
  auto lines =
      registry::copy_key_lines(where.root, where.root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE",
                               std::wstring(where.path) + L"\\" + id);
  if (!lines) return std::move(lines).take_error();
  lines->insert(lines->begin(), {"Windows Registry Editor Version 5.00", ""});
  return platform::write_whole_new_file(
      folder, [&name](unsigned n) { return name + (n == 0 ? std::wstring() : L"_" + std::to_wstring(n)) + L".reg"; },
      registry::encode_reg_file(*lines));
}

LSTATUS UninstallRegistry::delete_program(const platform::RegKey& location, const std::wstring& id) {
  return platform::delete_key(location.get(), id);
}

UninstallRegistry& real_uninstall_registry() {
  static UninstallRegistry registry;
  return registry;
}

bool is_usable_id(std::wstring_view id) { return !id.empty() && id.find(L'\\') == std::wstring_view::npos; }

std::optional<std::string> read_text(const platform::RegKey& key, const wchar_t* name) {
  if (auto s = key.read_string(name)) return platform::to_utf8(*s);
  if (auto parts = key.read_multi_string(name)) {
    std::wstring joined;
    for (std::size_t i = 0; i < parts->size(); ++i) {
      if (i > 0) joined.push_back(L'\n');
      joined += (*parts)[i];
    }
    return platform::to_utf8(joined);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> read_number(const platform::RegKey& key, const wchar_t* name) {
  if (auto n = key.read_dword(name)) return *n;
  return std::nullopt;
}

std::optional<std::uint64_t> read_wide_number(const platform::RegKey& key, const wchar_t* name) {
  if (auto n = key.read_dword(name)) return *n;
  if (auto n = key.read_qword(name)) return *n;
  return std::nullopt;
}

std::string read_uninstall_command(const platform::RegKey& key) {
  if (auto s = read_text(key, L"UninstallString")) return *s;
  if (auto s = read_text(key, L"QuietUninstallString")) return *s;
  return {};
}

std::optional<std::string> read_install_location(const platform::RegKey& key) {
  auto install = read_text(key, L"InstallLocation");
  if (!install) return std::nullopt;
  std::string location(trim_space(*install));
  while (!location.empty() && location.back() == '\\') location.pop_back();
  return location;
}

bool machine_registration_names(std::string_view folder) {
  const std::string place = platform::path_compare_form(folder);
  bool named = false;
  for_each_program_key([&](const platform::RegKey& key, const UninstallLocation& where) {
    if (named || place.empty() || where.root != HKEY_LOCAL_MACHINE) return;
    auto location = read_install_location(key);
    named = location && !location->empty() && platform::path_compare_form(*location) == place;
  });
  return named;
}

}  // namespace marsolin::installed_apps
