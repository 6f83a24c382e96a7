#pragma once
// The eighteen junk categories every junk scan sorts its findings into, their
// fixed metadata, and the records a scan reports. No OS headers here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace marsolin::scanner::junk {

enum class CleanupCategory : std::uint8_t {
  WindowsTemp = 0,
  SystemCache = 1,
  BrowserCache = 2,
  RecycleBin = 3,
  WindowsUpdate = 4,
  DeliveryOptimization = 5,
  WindowsDefenderCache = 6,
  ThumbnailCache = 7,
  LogFiles = 8,
  MemoryDump = 9,
  OldWindowsInstallation = 10,
  AppCache = 11,
  ThirdPartyAppCache = 12,
  FontCache = 13,
  WindowsErrorReports = 14,
  InstallerTemp = 15,
  ClipboardCache = 16,
  ShaderCache = 17,
};

inline constexpr std::size_t k_category_count = 18;
// The classifier's answer for a path that is no junk.
inline constexpr std::uint8_t k_not_junk = 255;

// All categories in code order.
const std::array<CleanupCategory, k_category_count>& all_categories();
std::optional<CleanupCategory> category_from_code(std::uint8_t code);
inline std::uint8_t code_of(CleanupCategory c) { return static_cast<std::uint8_t>(c); }

const char* json_name(CleanupCategory c);  // "WindowsTemp"
const char* display_name(CleanupCategory c);
const char* description(CleanupCategory c);
std::uint8_t risk_level(CleanupCategory c);
bool system_managed(CleanupCategory c);
// The category whose display name equals `name` byte for byte.
std::optional<CleanupCategory> category_by_display_name(std::string_view name);

struct JunkFile {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> original_path;
  std::int64_t modified_time = 0;  // Unix seconds
  bool is_dir = false;
  CleanupCategory category = CleanupCategory::WindowsTemp;
};

struct CategoryResult {
  CleanupCategory category = CleanupCategory::WindowsTemp;
  std::string display_name;
  std::string description;
  std::uint8_t risk_level = 0;
  bool system_managed = false;
  std::vector<JunkFile> files;
  std::uint64_t total_size = 0;
  std::uint64_t file_count = 0;
  bool has_more = false;

  // Appends a found file and counts it.
  void add(JunkFile file) {
    total_size += file.size;
    file_count += 1;
    files.push_back(std::move(file));
  }
};

CategoryResult new_category_result(CleanupCategory c);

struct CategoryInfo {
  std::string name;
  std::string description;
  std::uint8_t risk_level = 0;
};

// The answer of `get_categories`: the 18 categories in code order.
std::vector<CategoryInfo> category_infos();

// Larger first, equal sizes by path in byte order; stable.
void sort_junk_files(std::vector<JunkFile>& files);

void to_json(Json& j, CleanupCategory c);
void to_json(Json& j, const JunkFile& f);
void to_json(Json& j, const CategoryResult& r);
void to_json(Json& j, const CategoryInfo& i);

}  // namespace marsolin::scanner::junk
