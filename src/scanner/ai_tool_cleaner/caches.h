#pragma once
// The AI tools' cache folders: measured per tool, one folder's files
// listed, and chosen folders removed, each path only within the tools'
// scope and past the cleaner's judge.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "core/json.h"
#include "scanner/ai_tool_cleaner/tool_table.h"

namespace marsolin::scanner::ai_tools {

struct AiToolCacheEntry {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t file_count = 0;
};
void to_json(Json& j, const AiToolCacheEntry& e);

struct AiToolGroup {
  std::string tool_id;
  std::string tool_name;
  std::uint64_t total_size = 0;
  std::uint64_t file_count = 0;
  std::vector<AiToolCacheEntry> entries;
};
void to_json(Json& j, const AiToolGroup& g);

struct AiToolScanResult {
  std::vector<AiToolGroup> groups;
  std::uint64_t total_size = 0;
  std::uint64_t total_files = 0;
};
void to_json(Json& j, const AiToolScanResult& r);

struct AiCacheFile {
  std::string path;
  std::uint64_t size = 0;
};
void to_json(Json& j, const AiCacheFile& f);

struct AiCacheFileList {
  std::vector<AiCacheFile> files;
  bool truncated = false;
};
void to_json(Json& j, const AiCacheFileList& l);

struct AiToolDeleteFailure {
  std::string path;
  std::string reason;
};
void to_json(Json& j, const AiToolDeleteFailure& f);

struct AiToolDeleteResult {
  std::uint64_t deleted = 0;
  std::vector<AiToolDeleteFailure> failed;
};
void to_json(Json& j, const AiToolDeleteResult& r);

inline constexpr std::size_t k_max_listed_files = 50'000;
inline constexpr const char* k_out_of_scope = "不在可清理范围内";

AiToolScanResult scan_all_tool_caches(const ProfileRoots& roots);
// Appends the cache folders found below `folder` (a root at depth 0).
void collect_cache_dirs(const std::filesystem::path& folder, std::size_t depth,
                        const std::vector<std::string>& extra_cache_names, std::vector<AiToolCacheEntry>& entries);

// Every file below the path, the path first, in walk order; at most
// `limit` of them.
AiCacheFileList list_cache_files(const std::filesystem::path& path, std::size_t limit = k_max_listed_files);

AiToolDeleteResult delete_cache_dirs(const ProfileRoots& roots, const std::vector<std::string>& paths,
                                     const cleaner::CleanerServices& services);

}  // namespace marsolin::scanner::ai_tools
