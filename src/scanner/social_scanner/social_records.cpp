#include "scanner/social_scanner/social_records.h"

#include <algorithm>
#include <array>

namespace marsolin::scanner::social {
namespace {

constexpr std::array<CategoryDefinition, 5> k_definitions{{
    {"chat_database", "chatdatabase", "聊天记录", "聊天记录数据库文件，删除后无法恢复"},
    {"image_video", "imagevideo", "图片视频", "聊天中收发的图片和视频文件"},
    {"file_transfer", "filetransfer", "传输文件", "通过聊天传输的各类文件"},
    {"temp_cache", "tempcache", "临时缓存", "应用运行产生的临时缓存"},
    {"moments_cache", "momentscache", "动态缓存", "朋友圈、空间动态等缓存数据"},
}};

}  // namespace

const CategoryDefinition& social_category_definition(SocialCategoryId id) {
  return k_definitions[static_cast<std::size_t>(id)];
}

std::string_view risk_level_text(RiskLevel level) {
  switch (level) {
    case RiskLevel::critical: return "critical";
    case RiskLevel::medium: return "medium";
    case RiskLevel::low: return "low";
    case RiskLevel::none: break;
  }
  return "none";
}

int social_category_rank(std::string_view id) {
  if (id == "chatdatabase") return 4;
  if (id == "filetransfer") return 3;
  if (id == "imagevideo") return 2;
  if (id == "momentscache") return 1;
  return 0;
}

SocialCategory empty_category(SocialCategoryId id) {
  const auto& d = social_category_definition(id);
  SocialCategory c;
  c.id = d.id;
  c.name = d.name;
  c.description = d.description;
  return c;
}

void sort_categories(std::vector<SocialCategory>& categories) {
  std::stable_sort(categories.begin(), categories.end(), [](const SocialCategory& a, const SocialCategory& b) {
    return social_category_rank(a.id) > social_category_rank(b.id);
  });
}

void to_json(Json& j, SocialCategoryId id) { j = social_category_definition(id).enum_form; }

void to_json(Json& j, RiskLevel level) { j = risk_level_text(level); }

void to_json(Json& j, const SocialFile& f) {
  j = Json::object();
  j["path"] = f.path;
  j["size"] = f.size;
  j["app_name"] = f.app_name;
  j["category"] = f.category;
  j["risk_level"] = f.risk_level;
  j["deletable"] = f.deletable;
}

void to_json(Json& j, const SocialCategory& c) {
  j = Json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["description"] = c.description;
  j["file_count"] = c.file_count;
  j["total_size"] = c.total_size;
  j["deletable_count"] = c.deletable_count;
  j["deletable_size"] = c.deletable_size;
  j["files"] = c.files;
}

void to_json(Json& j, const SlowPath& s) {
  j = Json::object();
  j["path"] = s.path;
  j["app_name"] = s.app_name;
  j["duration_ms"] = s.duration_ms;
  j["file_count"] = s.file_count;
  j["directory_count"] = s.directory_count;
}

void to_json(Json& j, const SocialScanResult& r) {
  j = Json::object();
  j["categories"] = r.categories;
  j["total_files"] = r.total_files;
  j["total_size"] = r.total_size;
  j["deletable_files"] = r.deletable_files;
  j["deletable_size"] = r.deletable_size;
  j["detected_apps"] = r.detected_apps;
  j["phase_durations"] = r.phase_durations;
  j["slow_paths"] = r.slow_paths;
}

}  // namespace marsolin::scanner::social
