#include "scanner/junk/patterns.h"

#include <string>
#include <vector>

#include "platform/case_fold.h"
#include "platform/wildcard.h"

namespace marsolin::scanner::junk {
namespace {

std::vector<std::string_view> split_stars(std::string_view pattern) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    auto at = pattern.find('*', from);
    if (at == std::string_view::npos) {
      parts.push_back(pattern.substr(from));
      return parts;
    }
    parts.push_back(pattern.substr(from, at - from));
    from = at + 1;
  }
}

// Parts are anchored at the start unless the pattern starts with "*"; the
// last part must end the name unless the pattern ends with "*".
bool match_parts(std::string_view name, std::string_view pattern, bool whole) {
  if (pattern == "*") return true;
  bool leading = pattern.size() > 1 && pattern.front() == '*';
  bool trailing = pattern.size() > 1 && pattern.back() == '*';
  if (pattern.size() == 1) leading = trailing = false;
  auto parts = split_stars(pattern);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    if (i == 0 && !leading) {
      if (name.substr(pos).substr(0, part.size()) != part) return false;
      pos += part.size();
      if (last && whole && pos != name.size()) return false;
      continue;
    }
    auto at = name.find(part, pos);
    if (at == std::string_view::npos) return false;
    if (last && !trailing) {
      if (name.size() < part.size() || name.substr(name.size() - part.size()) != part) return false;
      if (name.size() - part.size() < pos) return false;
      at = name.size() - part.size();
    }
    pos = at + part.size();
  }
  return true;
}

}  // namespace

bool name_matches_pattern(std::string_view name, std::string_view pattern) {
  std::string n = platform::lower_full(name);
  std::string p = platform::lower_full(pattern);
  return match_parts(n, p, false);
}

bool component_matches(std::string_view name, std::string_view pattern) {
  return platform::segment_matches(name, platform::star_segment(pattern));
}

}  // namespace marsolin::scanner::junk
