#include "platform/own_folder_rules.h"

#include "platform/links.h"
#include "platform/path_compare.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

std::vector<std::wstring> components(std::wstring_view path) {
  std::vector<std::wstring> out;
  std::wstring part;
  for (wchar_t c : path) {
    if (c == L'\\' || c == L'/') {
      if (!part.empty()) out.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) out.push_back(std::move(part));
  return out;
}

}  // namespace

std::optional<std::vector<std::wstring>> names_below(std::wstring_view folder, std::wstring_view path) {
  if (!path_contains(to_utf8(folder), to_utf8(path))) return std::nullopt;
  std::vector<std::wstring> above = components(folder);
  std::vector<std::wstring> all = components(path);
  if (all.size() < above.size()) return std::nullopt;
  return std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(above.size()), all.end());
}

StepVerdict step_verdict(std::uint32_t attributes, std::uint32_t reparse_tag, bool where_asked) {
  if (is_link(attributes, reparse_tag)) return StepVerdict::link_on_the_way;
  if (!where_asked) return StepVerdict::elsewhere;
  return StepVerdict::go_on;
}

}  // namespace marsolin::platform
