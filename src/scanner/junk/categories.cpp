#include "scanner/junk/categories.h"

#include <algorithm>

namespace marsolin::scanner::junk {
namespace {

struct Meta {
  const char* json;
  const char* display;
  const char* description;
  std::uint8_t risk;
};

constexpr Meta k_meta[k_category_count] = {
    {"WindowsTemp", "Windows临时文件", "系统和应用程序产生的临时文件，可安全删除", 1},
    {"SystemCache", "系统缓存", "Windows系统预读取和分发缓存文件", 3},
    {"BrowserCache", "浏览器缓存", "浏览器保存的网页资源缓存（不含 Cookie 和登录状态），删除后网页首次访问较慢", 2},
    {"RecycleBin", "回收站", "已删除但未彻底清除的文件", 3},
    {"WindowsUpdate", "Windows更新缓存", "Windows更新下载的安装包缓存", 2},
    {"DeliveryOptimization", "传递优化文件", "Windows 传递优化下载和分发过程中产生的可重建缓存", 2},
    {"WindowsDefenderCache", "Microsoft Defender 防病毒",
     "Microsoft Defender 生成的非关键日志和临时文件，删除后会自动重建", 2},
    {"ThumbnailCache", "缩略图缓存", "文件夹中图片和视频的缩略图缓存", 1},
    {"LogFiles", "日志文件", "系统和应用程序的日志记录文件", 2},
    {"MemoryDump", "内存转储文件", "系统崩溃时产生的内存转储文件", 3},
    {"OldWindowsInstallation", "旧版Windows安装", "系统升级后保留的旧版Windows文件", 3},
    {"AppCache", "应用程序缓存", "各类应用程序产生的缓存文件", 3},
    {"ThirdPartyAppCache", "第三方应用缓存",
     "Discord、Teams、网易云音乐等第三方应用的可重建缓存，删除后应用会自动重新生成", 2},
    {"FontCache", "字体缓存", "Windows字体渲染缓存，删除后会自动重建", 1},
    {"WindowsErrorReports", "Windows错误报告", "系统和应用崩溃时生成的错误报告文件", 2},
    {"InstallerTemp", "安装程序临时文件", "软件安装过程中产生的临时文件", 2},
    {"ClipboardCache", "剪贴板缓存", "剪贴板历史记录缓存文件", 1},
    {"ShaderCache", "DirectX Shader 缓存", "GPU 着色器编译缓存，删除后游戏和应用首次运行时会重新生成", 1},
};

const Meta& meta(CleanupCategory c) { return k_meta[code_of(c)]; }

}  // namespace

const std::array<CleanupCategory, k_category_count>& all_categories() {
  static const auto all = [] {
    std::array<CleanupCategory, k_category_count> a{};
    for (std::size_t i = 0; i < k_category_count; ++i) a[i] = static_cast<CleanupCategory>(i);
    return a;
  }();
  return all;
}

std::optional<CleanupCategory> category_from_code(std::uint8_t code) {
  if (code >= k_category_count) return std::nullopt;
  return static_cast<CleanupCategory>(code);
}

const char* json_name(CleanupCategory c) { return meta(c).json; }
const char* display_name(CleanupCategory c) { return meta(c).display; }
const char* description(CleanupCategory c) { return meta(c).description; }
std::uint8_t risk_level(CleanupCategory c) { return meta(c).risk; }
bool system_managed(CleanupCategory c) { return c == CleanupCategory::OldWindowsInstallation; }

std::optional<CleanupCategory> category_by_display_name(std::string_view name) {
  for (auto c : all_categories()) {
    if (name == display_name(c)) return c;
  }
  return std::nullopt;
}

CategoryResult new_category_result(CleanupCategory c) {
  CategoryResult r;
  r.category = c;
  r.display_name = display_name(c);
  r.description = description(c);
  r.risk_level = risk_level(c);
  r.system_managed = system_managed(c);
  return r;
}

std::vector<CategoryInfo> category_infos() {
  std::vector<CategoryInfo> out;
  for (auto c : all_categories()) out.push_back({display_name(c), description(c), risk_level(c)});
  return out;
}

void sort_junk_files(std::vector<JunkFile>& files) {
  // std::string compares as unsigned bytes, so UTF-8 sorts in byte order.
  std::stable_sort(files.begin(), files.end(), [](const JunkFile& a, const JunkFile& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.path < b.path;
  });
}

void to_json(Json& j, CleanupCategory c) { j = json_name(c); }

void to_json(Json& j, const JunkFile& f) {
  j = Json::object();
  j["path"] = f.path;
  j["name"] = f.name;
  j["size"] = f.size;
  j["original_path"] = f.original_path ? Json(*f.original_path) : Json(nullptr);
  j["modified_time"] = f.modified_time;
  j["is_dir"] = f.is_dir;
  j["category"] = Json(f.category);
}

void to_json(Json& j, const CategoryResult& r) {
  j = Json::object();
  j["category"] = Json(r.category);
  j["display_name"] = r.display_name;
  j["description"] = r.description;
  j["risk_level"] = r.risk_level;
  j["system_managed"] = r.system_managed;
  j["files"] = Json(r.files);
  j["total_size"] = r.total_size;
  j["file_count"] = r.file_count;
  j["has_more"] = r.has_more;
}

void to_json(Json& j, const CategoryInfo& i) {
  j = Json::object();
  j["name"] = i.name;
  j["description"] = i.description;
  j["risk_level"] = i.risk_level;
}

}  // namespace marsolin::scanner::junk
