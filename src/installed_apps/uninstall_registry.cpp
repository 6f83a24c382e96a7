#include "installed_apps/uninstall_registry.h"

#include "platform/text.h"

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

Result<platform::RegKey> UninstallRegistry::open_location(const UninstallLocation& where, REGSAM access,
                                                          LSTATUS* status) {
  return platform::RegKey::open(where.root, where.path, access, status);
}

Result<platform::RegKey> UninstallRegistry::open_program(const platform::RegKey& location, const std::wstring& id,
                                                         LSTATUS* status) {
  return platform::RegKey::open(location.get(), id, KEY_READ, status);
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

}  // namespace marsolin::installed_apps
