#pragma once
// The extended cache scan: how much each rule's folders hold on this
// machine, the 20 largest rules with up to three folders each. It only
// measures; nothing is deleted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace marsolin::system_slim {

inline constexpr std::size_t k_cache_max_placeholders = 8;
inline constexpr std::uint64_t k_cache_max_files = 60'000;
inline constexpr std::uint64_t k_cache_min_size = 20ull * 1024 * 1024;
inline constexpr std::size_t k_cache_max_paths = 3;
inline constexpr std::size_t k_cache_max_items = 20;

struct ExtendedCacheItem {
  std::string name;
  std::uint64_t size = 0;
  std::vector<std::string> paths;
};
void to_json(Json& j, const ExtendedCacheItem& item);

struct ExtendedCacheScanResult {
  std::uint64_t total_size = 0;
  std::vector<ExtendedCacheItem> items;
  std::uint64_t scanned_rules = 0;  // rule entries measured, not rules
};
void to_json(Json& j, const ExtendedCacheScanResult& r);

// A candidate the scan never measures: below one of the system's own
// folders of drive C (by text, ASCII case ignored, "/" as "\"), empty, or a
// drive root.
bool is_protected_cache_path(std::string_view path_text);

// One rule entry: its placeholders expanded from the environment, its
// wildcards matched, each candidate measured. Nothing when the entry holds
// less than 20 MiB or a variable it names is unset.
std::optional<ExtendedCacheItem> scan_extended_cache_rules(const std::string& name, const std::string& dir);

// Every entry of the rule text, measured in parallel; "清理规则解析失败：…"
// when the text does not parse.
Result<ExtendedCacheScanResult> scan_extended_cache(std::string_view rule_text);

}  // namespace marsolin::system_slim
