#include "cleaner/cleaner_services.h"

#include "core/log.h"
#include "platform/long_path.h"
#include "platform/object_security.h"
#include "platform/text.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::cleaner::cleaner_services");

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

bool CleanerServices::boot_delete_allowed(const std::wstring& win32) const {
  std::filesystem::path at(platform::display_form(win32));
  for (;;) {
    bool writable = non_admin_writable ? non_admin_writable(at) : platform::writable_by_non_admin(at);
    if (writable) {
      g_log.warn("不安排重启删除: {} 可被非管理员写入（{}）", platform::to_utf8(platform::display_form(win32)),
                 platform::to_utf8(at.native()));
      return false;
    }
    auto up = at.parent_path();
    if (up.empty() || up == at) return true;
    at = std::move(up);
  }
}

DeepJunkServices& CleanerServices::deep_junk_scan() const {
  // Stateless, so one instance serves every caller on every thread.
  static NoDeepJunkScan stand_in;
  return deep_junk ? *deep_junk : stand_in;
}

}  // namespace marsolin::cleaner
