#include "cleaner/cleaner_links.h"

#include <mutex>

namespace marsolin::cleaner {
namespace {

std::mutex g_lock;
DataDirSource g_data_dir;
PathPicker g_picker;
DeepJunkServices* g_deep_junk = nullptr;

class NoDeepJunkScan final : public DeepJunkServices {
 public:
  Result<std::vector<std::string>> collect_deep_junk_session_files(const std::string&, const std::vector<std::string>&,
                                                                    const std::vector<std::string>&) override {
    return err("深度扫描结果已过期，请重新扫描");
  }
  std::uint8_t classify_deep_junk_path(std::string_view) override { return k_no_deep_junk_rule; }
  bool is_current_user_recycle_item(std::string_view) override { return false; }
};

}  // namespace

void set_data_dir_source(DataDirSource source) {
  std::lock_guard lock(g_lock);
  g_data_dir = std::move(source);
}

Result<std::filesystem::path> current_data_dir_for_cleaner() {
  DataDirSource source;
  {
    std::lock_guard lock(g_lock);
    source = g_data_dir;
  }
  if (!source) return err("数据目录尚不可用");
  return source();
}

DeepJunkServices& deep_junk_services() {
  static NoDeepJunkScan stand_in;
  std::lock_guard lock(g_lock);
  return g_deep_junk ? *g_deep_junk : stand_in;
}

void set_deep_junk_services(DeepJunkServices* services) {
  std::lock_guard lock(g_lock);
  g_deep_junk = services;
}

void set_path_picker(PathPicker picker) {
  std::lock_guard lock(g_lock);
  g_picker = std::move(picker);
}

Result<std::vector<std::string>> pick_paths(PickKind kind, const std::string& title) {
  PathPicker picker;
  {
    std::lock_guard lock(g_lock);
    picker = g_picker;
  }
  if (!picker) return err("文件选择对话框不可用");
  return picker(kind, title);
}

}  // namespace marsolin::cleaner
