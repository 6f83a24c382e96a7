#include "platform/path_text.h"

namespace marsolin::scanner {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool ends_with_colon(std::string_view s) { return !s.empty() && s.back() == ':'; }

// A prefix may be written with "/" in one path and "\" in the other.
bool same_component(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (x[k] != y[k] && !(is_sep(x[k]) && is_sep(y[k]))) return false;
  }
  return true;
}

std::string join_components(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back('\\');
    out.append(parts[i]);
  }
  if (ends_with_colon(out)) out.push_back('\\');
  return out;
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t lead = 0;
  while (i < path.size() && is_sep(path[i])) ++i, ++lead;
  // The prefix of "\\server\share" or "\\?\C:\" stays with its first component.
  std::size_t prefix = lead == 0 ? 0 : (lead == 1 ? 1 : 2);
  bool first = true;
  while (i < path.size()) {
    std::size_t start = i;
    while (i < path.size() && !is_sep(path[i])) ++i;
    if (first && prefix > 0) {
      // Views must stay inside `path`: the prefix is its own leading separators.
      out.push_back(path.substr(lead - prefix, i - (lead - prefix)));
      first = false;
    } else if (i > start) {
      out.push_back(path.substr(start, i - start));
      first = false;
    }
    while (i < path.size() && is_sep(path[i])) ++i;
  }
  if (first && prefix > 0) out.push_back(path.substr(0, prefix));
  return out;
}

std::string folder_key(std::string_view path) {
  auto parts = path_components(path);
  std::string key = join_components(parts, parts.size());
  // A prefix written with "/" is spelled with "\" like the rest.
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  return key;
}

std::string join_path(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && !is_sep(out.back())) out.push_back('\\');
  out.append(name);
  return out;
}

std::optional<std::string> parent_key(std::string_view path) {
  auto parts = path_components(path);
  if (parts.size() <= 1 || ends_with_colon(parts.back())) return std::nullopt;
  std::string key = join_components(parts, parts.size() - 1);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
  return key;
}

std::string_view last_component(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty()) return {};
  std::string_view last = parts.back();
  if (ends_with_colon(last) || is_sep(last.front())) return {};
  return last;
}

bool same_path(std::string_view a, std::string_view b) {
  auto pa = path_components(a);
  auto pb = path_components(b);
  if (pa.size() != pb.size()) return false;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    if (!same_component(pa[i], pb[i])) return false;
  }
  return true;
}

std::optional<std::size_t> depth_below(std::string_view root, std::string_view path) {
  auto pr = path_components(root);
  auto pp = path_components(path);
  if (pp.size() < pr.size()) return std::nullopt;
  for (std::size_t i = 0; i < pr.size(); ++i) {
    if (!same_component(pr[i], pp[i])) return std::nullopt;
  }
  return pp.size() - pr.size();
}

std::string drive_root(char letter) { return std::string(1, letter) + ":\\"; }

}  // namespace marsolin::scanner
