#include <windows.h>
#include <shlwapi.h>

#include <vector>

#include "core/trim.h"
#include "platform/shell_calls.h"
#include "platform/text.h"
#include "version_info/version_info.h"

namespace marsolin::version_info {
namespace {

constexpr UINT k_max_value_units = 4096;

std::string wide_until_nul(const wchar_t* text, std::size_t max_units) {
  std::size_t n = 0;
  while (n < max_units && text[n] != L'\0') ++n;
  return platform::to_utf8(std::wstring_view(text, n));
}

std::wstring hex4(WORD v) {
  const wchar_t* digits = L"0123456789abcdef";
  return {digits[(v >> 12) & 0xF], digits[(v >> 8) & 0xF], digits[(v >> 4) & 0xF], digits[v & 0xF]};
}

std::string query_string(const std::vector<std::uint8_t>& block, WORD language, WORD code_page, const char* name) {
  std::wstring sub = L"\\StringFileInfo\\" + hex4(language) + hex4(code_page) + L"\\" + platform::to_wide(name);
  void* value = nullptr;
  UINT units = 0;
  if (!::VerQueryValueW(block.data(), sub.c_str(), &value, &units) || !value || units == 0) return {};
  return std::string(
      trim_space(wide_until_nul(static_cast<const wchar_t*>(value), std::min(units, k_max_value_units))));
}

}  // namespace

std::optional<std::string> read_version_info(std::string_view command_line_or_path) {
  if (trim_space(command_line_or_path).empty()) return std::nullopt;
  std::wstring path = platform::to_wide(extract_executable_path(command_line_or_path));
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> block(size, 0);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  void* translation = nullptr;
  UINT bytes = 0;
  if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &bytes) || !translation ||
      bytes < 4) {
    return std::nullopt;
  }
  const auto* pair = static_cast<const WORD*>(translation);
  WORD language = pair[0], code_page = pair[1];
  return choose_display_name(query_string(block, language, code_page, "CompanyName"),
                             query_string(block, language, code_page, "ProductName"),
                             query_string(block, language, code_page, "FileDescription"));
}

std::string expand_env_vars(std::string_view text) {
  std::wstring source = platform::to_wide(text);
  std::wstring buffer(1024, L'\0');
  DWORD n = ::ExpandEnvironmentStringsW(source.c_str(), buffer.data(), 1024);
  if (n == 0 || n > 1024) return std::string(text);
  return wide_until_nul(buffer.data(), buffer.size());
}

std::optional<std::string> resolve_indirect_string(std::string_view text) {
  std::string_view trimmed = trim_space(text);
  if (trimmed.empty() || trimmed.front() != '@') return std::nullopt;
  auto loaded = platform::load_indirect_string(trimmed);
  if (!loaded) return std::nullopt;
  std::string out(trim_space(*loaded));
  if (out.empty() || out.front() == '@') return std::nullopt;
  return out;
}

}  // namespace marsolin::version_info
