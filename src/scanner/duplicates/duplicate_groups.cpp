#include "scanner/duplicates/duplicate_groups.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/drive_letter.h"

namespace marsolin::scanner::duplicates {
namespace {

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool in_list(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view n) { return equals_ascii_ci(name, n); });
}

}  // namespace

void to_json(Json& j, const DuplicateFile& f) {
  j = Json::object();
  j["path"] = f.path;
  j["modified"] = f.modified;
  j["size"] = f.size;
}

void to_json(Json& j, const DuplicateGroup& g) {
  j = Json::object();
  j["hash"] = g.hash;
  j["size"] = g.size;
  j["files"] = g.files;
}

char drive_letter_of(const std::optional<std::string>& arg) {
  if (!arg || arg->empty()) return 'C';
  // Only the first character counts here; anything but a letter is no drive and finds nothing.
  char c = (*arg)[0];
  if (static_cast<unsigned char>(c) >= 0x80) return '?';
  return platform::drive_letter_in(std::string_view(&c, 1)).value_or(c);
}

bool is_excluded_profile_name(std::string_view name) {
  return in_list(name, {"public", "default", "all users", "default user", "defaultapppool"});
}

bool is_skipped_drive_folder_name(std::string_view name) {
  return in_list(name, {"windows", "recovery", "$recycle.bin", "program files", "system volume information"});
}

bool is_candidate_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || !equals_ascii_ci(name.substr(dot + 1), "lnk");
}

std::uint32_t walk_depth_for(std::string_view first_root) {
  std::string_view text = first_root;
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  auto cut = text.find_last_of("\\/");
  if (cut == std::string_view::npos) return k_walk_depth;
  std::string_view parent = text.substr(0, cut);
  auto pcut = parent.find_last_of("\\/");
  std::string_view parent_name = pcut == std::string_view::npos ? parent : parent.substr(pcut + 1);
  return equals_ascii_ci(parent_name, "users") ? k_walk_depth_below_users : k_walk_depth;
}

std::optional<std::size_t> pick_profile(const std::vector<std::uint64_t>& sums) {
  if (sums.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < sums.size(); ++i) {
    if (sums[i] > sums[best]) best = i;
  }
  return best;
}

std::vector<std::vector<std::size_t>> same_size_groups(const std::vector<std::uint64_t>& sizes) {
  std::map<std::uint64_t, std::vector<std::size_t>> by_size;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] >= k_min_file_size) by_size[sizes[i]].push_back(i);
  }
  std::vector<std::vector<std::size_t>> out;
  for (auto& [size, list] : by_size) {
    if (list.size() >= 2) out.push_back(std::move(list));
  }
  return out;
}

std::vector<std::size_t> one_per_identity(const std::vector<std::size_t>& positions,
                                          const std::vector<std::optional<FileIdentity>>& identities) {
  std::set<FileIdentity> seen;
  std::vector<std::size_t> out;
  for (std::size_t p : positions) {
    if (identities[p] && !seen.insert(*identities[p]).second) continue;
    out.push_back(p);
  }
  return out;
}

void order_groups(std::vector<DuplicateGroup>& groups) {
  for (auto& g : groups) {
    std::stable_sort(g.files.begin(), g.files.end(),
                     [](const DuplicateFile& a, const DuplicateFile& b) { return a.modified < b.modified; });
  }
  auto reclaimable = [](const DuplicateGroup& g) { return g.files.empty() ? 0 : (g.files.size() - 1) * g.size; };
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const DuplicateGroup& a, const DuplicateGroup& b) { return reclaimable(a) > reclaimable(b); });
}

}  // namespace marsolin::scanner::duplicates
