#include "cleaner/leftover_whitelist.h"

#include <chrono>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/strfmt.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/read_present.h"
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

namespace {

// A file that is open cannot always be replaced (under Wine never), so this
// process's reads and the replace take turns.
std::shared_mutex& file_turns() {
  static std::shared_mutex turns;
  return turns;
}

// A record is an object of named fields or the array of its values in field
// order, trailing ones left out where they have a default.
Result<void> check_record(const Json& record, std::size_t fields, std::size_t required, const char* type) {
  if (record.is_object()) return ok();
  if (!record.is_array()) return err(strfmt("invalid type: {}, expected struct {}", record.type_name(), type));
  if (record.size() < required || record.size() > fields) {
    return err(strfmt("invalid length {}, expected struct {} with {} elements", record.size(), type,
                      required == fields ? strfmt("{}", fields) : strfmt("{} to {}", required, fields)));
  }
  return ok();
}

const Json* record_field(const Json& record, std::size_t index, const char* key) {
  if (record.is_array()) return index < record.size() ? &record[index] : nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

Result<LeftoverWhitelistEntry> read_entry(const Json& record) {
  if (auto shape = check_record(record, 2, 2, "LeftoverWhitelistEntry"); !shape) return std::move(shape).take_error();
  const Json* p = record_field(record, 0, "path");
  const Json* a = record_field(record, 1, "addedAt");
  if (!p) return err("missing field `path`");
  if (!a) return err("missing field `addedAt`");
  if (!p->is_string() || !a->is_string()) return err("invalid type for an entry field, expected a string");
  return LeftoverWhitelistEntry{p->get<std::string>(), a->get<std::string>()};
}

}  // namespace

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
    if (auto shape = check_record(doc, 2, 0, "LeftoverWhitelistFile"); !shape) return std::move(shape).take_error();
    if (const Json* v = record_field(doc, 0, "version")) {
      if (!v->is_number_unsigned() || v->get<std::uint64_t>() > UINT32_MAX)
        return err("invalid type for `version`, expected u32");
    }
    std::vector<LeftoverWhitelistEntry> out;
    const Json* entries = record_field(doc, 1, "entries");
    if (!entries) return out;
    if (!entries->is_array()) return err("invalid type for `entries`, expected a sequence");
    for (const auto& e : *entries) {
      auto entry = read_entry(e);
      if (!entry) return std::move(entry).take_error();
      out.push_back(std::move(*entry));
    }
    return out;
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

Result<std::vector<LeftoverWhitelistEntry>> load_leftover_whitelist_from(const std::filesystem::path& file) {
  auto display = platform::to_utf8(file.native());
  std::shared_lock<std::shared_mutex> turn(file_turns(), std::defer_lock);
  try {
    turn.lock();
  } catch (const std::system_error&) {
    return err(strfmt("读取卸载残留白名单失败 {}: 无法锁定", display));
  }
  // Only a list that is not there is empty: one that cannot be read is an error.
  auto text = platform::read_file_if_present(file);
  turn.unlock();
  if (!text) return err(strfmt("读取卸载残留白名单失败 {}: {}", display, text.error()));
  if (!*text) return std::vector<LeftoverWhitelistEntry>{};
  auto list = parse_leftover_whitelist_file(**text);
  if (!list) return err(strfmt("解析卸载残留白名单失败 {}: {}", display, list.error()));
  return list;
}

Result<void> replace_leftover_whitelist_file(const std::filesystem::path& file, std::string_view text) {
  std::unique_lock<std::shared_mutex> turn(file_turns(), std::defer_lock);
  try {
    turn.lock();
  } catch (const std::system_error&) {
    return err("无法锁定");
  }
  // Bounded by time, not by tries: on a starved machine a few hundred tries
  // can all land while another program reads the file.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  Result<void> written = platform::write_file_atomic(file, text);
  while (!written && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    written = platform::write_file_atomic(file, text);
  }
  return written;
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
