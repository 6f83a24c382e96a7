#include "platform/path_compare.h"

#include <vector>

#include "platform/case_fold.h"

namespace marsolin::platform {
namespace {

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string path_compare_form(std::string_view path) {
  std::string s(path);
  for (auto& c : s) {
    if (c == '/') c = '\\';
  }
  std::string head;
  std::string_view rest = s;
  if (starts_with_ascii_ci(rest, "\\\\?\\unc\\")) {
    head = "\\\\";
    rest.remove_prefix(8);
  } else if (rest.starts_with("\\\\?\\") || rest.starts_with("\\\\.\\") || rest.starts_with("\\??\\")) {
    rest.remove_prefix(4);
  } else if (rest.starts_with("\\\\")) {
    head = "\\\\";
    rest.remove_prefix(2);
  }
  std::vector<std::string_view> parts;
  std::size_t fixed = 0;  // the drive, or server and share, never climbed over
  std::size_t at = 0;
  while (at <= rest.size()) {
    auto cut = rest.find('\\', at);
    if (cut == std::string_view::npos) cut = rest.size();
    std::string_view part = rest.substr(at, cut - at);
    at = cut + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.size() > fixed) parts.pop_back();
      continue;
    }
    parts.push_back(part);
    if (parts.size() == 1 && (head.empty() ? part.size() == 2 && part[1] == ':' : true)) fixed = 1;
    if (!head.empty() && parts.size() == 2) fixed = 2;
  }
  std::string out = head;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  if (head.empty() && parts.size() == 1 && fixed == 1) out += '\\';
  return lower_full(out);
}

bool path_contains(std::string_view container, std::string_view inner) {
  if (container.empty() || inner.empty()) return false;
  std::string outer = path_compare_form(container);
  std::string in = path_compare_form(inner);
  if (outer.empty() || in.empty()) return false;
  if (in == outer) return true;
  if (in.size() <= outer.size() || !in.starts_with(outer)) return false;
  return outer.back() == '\\' || in[outer.size()] == '\\';
}

}  // namespace marsolin::platform
