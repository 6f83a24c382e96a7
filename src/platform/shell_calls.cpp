#include "platform/shell_calls.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "platform/text.h"

namespace marsolin::platform {

std::optional<std::string> load_indirect_string(std::string_view text) {
  constexpr std::size_t k_units = 512;
  std::wstring source = to_wide(text);
  std::wstring buffer(k_units, L'\0');
  if (::SHLoadIndirectString(source.c_str(), buffer.data(), static_cast<UINT>(k_units), nullptr) != S_OK) {
    return std::nullopt;
  }
  auto end = std::find(buffer.begin(), buffer.end(), L'\0');
  if (end == buffer.end()) return std::nullopt;
  return to_utf8(std::wstring_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin())));
}

void notify_associations_changed() { ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

}  // namespace marsolin::platform
