#include "platform/glob.h"

#include <algorithm>
#include <string>

#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::platform {
namespace {

std::vector<std::wstring> matching_names(const std::filesystem::path& dir, const WildcardSegment& segment) {
  std::vector<std::wstring> names;
  list_folder(dir, [&](const WalkEntry& e) {
    if (segment_matches(e.utf8_name(), segment)) names.emplace_back(e.name);
    return WalkStep::enter;
  });
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return to_utf8(a) < to_utf8(b); });
  return names;
}

}  // namespace

std::filesystem::path join_component(const std::filesystem::path& base, const std::wstring& name) {
  std::wstring b = base.native();
  if (!b.empty() && b.back() != L'\\' && b.back() != L'/') b.push_back(L'\\');
  return std::filesystem::path(b + name);
}

std::vector<std::filesystem::path> expand_wildcard_path(const std::filesystem::path& base,
                                                        const std::vector<WildcardSegment>& segments) {
  std::vector<std::filesystem::path> current{base};
  for (const auto& segment : segments) {
    if (segment.empty()) continue;
    std::vector<std::filesystem::path> next;
    for (const auto& dir : current) {
      if (!segment.wild()) {
        next.push_back(join_component(dir, to_wide(segment.text())));
      } else {
        for (auto& n : matching_names(dir, segment)) next.push_back(join_component(dir, n));
      }
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace marsolin::platform
