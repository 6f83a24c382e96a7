#include "cleaner/leftover_whitelist.h"

#include <set>
#include <stdexcept>

#include "core/strfmt.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/text.h"

namespace marsolin::scanner {

void to_json(Json& j, const LeftoverWhitelistEntry& e) { j = Json{{"path", e.path}, {"addedAt", e.added_at}}; }

std::string whitelist_display_path(std::string_view path) {
  std::string s(path);
  for (auto& c : s) {
    if (c == '/') c = '\\';
  }
  // An unpaired surrogate or a bad byte becomes U+FFFD.
  s = platform::to_utf8(platform::to_wide(s));
  if (s.starts_with("\\\\?\\UNC\\")) {
    s = "\\\\" + s.substr(8);
  } else if (s.starts_with("\\\\?\\") || s.starts_with("\\\\.\\")) {
    s = s.substr(4);
  }
  while (s.size() > 3 && s.back() == '\\') s.pop_back();
  return s;
}

std::string normalize_whitelist_path(std::string_view path) {
  return platform::lower_full(whitelist_display_path(path));
}

Result<std::vector<LeftoverWhitelistEntry>> parse_leftover_whitelist_file(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  auto strict = [&keys](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == Json::parse_event_t::key && !keys.empty()) {
      auto name = parsed.get<std::string>();
      if (!keys.back().insert(name).second) throw std::runtime_error("duplicate field `" + name + "`");
    }
    return true;
  };
  try {
    Json doc = Json::parse(text.begin(), text.end(), strict);
    if (!doc.is_object())
      return err(strfmt("invalid type: {}, expected struct LeftoverWhitelistFile", doc.type_name()));
    if (auto v = doc.find("version"); v != doc.end()) {
      if (!v->is_number_unsigned() || v->get<std::uint64_t>() > UINT32_MAX)
        return err("invalid type for `version`, expected u32");
    }
    std::vector<LeftoverWhitelistEntry> out;
    auto entries = doc.find("entries");
    if (entries == doc.end()) return out;
    if (!entries->is_array()) return err("invalid type for `entries`, expected a sequence");
    for (const auto& e : *entries) {
      if (!e.is_object()) return err("invalid type for an entry, expected struct LeftoverWhitelistEntry");
      auto p = e.find("path");
      auto a = e.find("addedAt");
      if (p == e.end()) return err("missing field `path`");
      if (a == e.end()) return err("missing field `addedAt`");
      if (!p->is_string() || !a->is_string()) return err("invalid type for an entry field, expected a string");
      out.push_back({p->get<std::string>(), a->get<std::string>()});
    }
    return out;
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

Result<std::vector<LeftoverWhitelistEntry>> load_leftover_whitelist_from(const std::filesystem::path& file) {
  if (!platform::attributes_as_given(file.native())) return std::vector<LeftoverWhitelistEntry>{};
  auto display = platform::to_utf8(file.native());
  auto text = platform::read_file(file);
  if (!text) return err(strfmt("读取卸载残留白名单失败 {}: {}", display, text.error()));
  auto list = parse_leftover_whitelist_file(*text);
  if (!list) return err(strfmt("解析卸载残留白名单失败 {}: {}", display, list.error()));
  return list;
}

bool is_path_whitelisted(const std::vector<LeftoverWhitelistEntry>& list, std::string_view path) {
  if (list.empty()) return false;
  auto p = normalize_whitelist_path(path);
  for (const auto& entry : list) {
    auto e = normalize_whitelist_path(entry.path);
    if (p == e) return true;
    if (p.size() > e.size() && p.starts_with(e) && p[e.size()] == '\\') return true;
  }
  return false;
}

bool is_path_whitelisted_on_disk(const std::vector<LeftoverWhitelistEntry>& list, std::string_view path) {
  if (list.empty()) return false;
  if (is_path_whitelisted(list, path)) return true;
  auto resolved = platform::final_path(std::filesystem::path(platform::to_wide(path)));
  return resolved && is_path_whitelisted(list, platform::to_utf8(*resolved));
}

}  // namespace marsolin::scanner
