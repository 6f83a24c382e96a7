#pragma once
// What the chat-cache scan answers: the kinds of chat file with their risk
// grades, the classified files grouped by kind, and the timings of the scan.
// No OS headers here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/stage_timing.h"

namespace marsolin::scanner::social {

enum class SocialCategoryId : std::uint8_t {
  chat_database = 0,
  image_video = 1,
  file_transfer = 2,
  temp_cache = 3,
  moments_cache = 4,
};

enum class RiskLevel : std::uint8_t { critical = 0, medium = 1, low = 2, none = 3 };

struct CategoryDefinition {
  std::string_view enum_form;  // "chat_database": a file's `category`
  std::string_view id;         // "chatdatabase": a category's `id`
  std::string_view name;
  std::string_view description;
};

const CategoryDefinition& social_category_definition(SocialCategoryId id);
std::string_view risk_level_text(RiskLevel level);

// Order of categories in the answer: higher first.
int social_category_rank(std::string_view id);

struct SocialFile {
  std::string path;
  std::uint64_t size = 0;
  std::string app_name;
  SocialCategoryId category = SocialCategoryId::temp_cache;
  RiskLevel risk_level = RiskLevel::none;
  bool deletable = true;
};

struct SocialCategory {
  std::string id;
  std::string name;
  std::string description;
  std::uint64_t file_count = 0;
  std::uint64_t total_size = 0;
  std::uint64_t deletable_count = 0;
  std::uint64_t deletable_size = 0;
  std::vector<SocialFile> files;
};

struct SlowPath {
  std::string path;
  std::string app_name;
  std::uint64_t duration_ms = 0;
  std::uint64_t file_count = 0;
  std::uint64_t directory_count = 0;
};

struct SocialScanResult {
  std::vector<SocialCategory> categories;
  std::uint64_t total_files = 0;
  std::uint64_t total_size = 0;
  std::uint64_t deletable_files = 0;
  std::uint64_t deletable_size = 0;
  std::vector<std::string> detected_apps;
  std::vector<StageDuration> phase_durations;
  std::vector<SlowPath> slow_paths;
};

// An empty category of the table, ready to be filled.
SocialCategory empty_category(SocialCategoryId id);
// Sorts categories by rank, higher first, equal ranks in their order.
void sort_categories(std::vector<SocialCategory>& categories);

void to_json(Json& j, SocialCategoryId id);
void to_json(Json& j, RiskLevel level);
void to_json(Json& j, const SocialFile& f);
void to_json(Json& j, const SocialCategory& c);
void to_json(Json& j, const SlowPath& s);
void to_json(Json& j, const SocialScanResult& r);

}  // namespace marsolin::scanner::social
