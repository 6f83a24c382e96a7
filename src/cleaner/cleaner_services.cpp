#include "cleaner/cleaner_services.h"

namespace marsolin::cleaner {
namespace {

class NoDeepJunkScan final : public DeepJunkServices {
 public:
  Result<std::vector<std::string>> collect_deep_junk_session_files(const std::string&, const std::vector<std::string>&,
                                                                   const std::vector<std::string>&) override {
    return err("深度扫描结果已过期，请重新扫描");
  }
  std::uint8_t classify_deep_junk_path(std::string_view) override { return k_no_deep_junk_rule; }
  bool is_current_user_recycle_item(std::string_view) override { return false; }
  std::function<bool(std::string_view)> quick_junk_rule() override {
    return [](std::string_view) { return false; };
  }
};

}  // namespace

Result<std::filesystem::path> CleanerServices::data_directory() const {
  if (!data_dir) return err("数据目录尚不可用");
  return data_dir();
}

DeepJunkServices& CleanerServices::deep_junk_scan() const {
  // Stateless, so one instance serves every caller on every thread.
  static NoDeepJunkScan stand_in;
  return deep_junk ? *deep_junk : stand_in;
}

}  // namespace marsolin::cleaner
