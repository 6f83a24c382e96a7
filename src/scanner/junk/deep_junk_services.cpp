#include "scanner/junk/deep_junk_services.h"

#include "scanner/junk/deep_junk_classifier.h"
#include "scanner/junk/deep_junk_sessions.h"
#include "scanner/junk/recycle_bin.h"

namespace marsolin::scanner::junk {
namespace {

class ScanServices final : public cleaner::DeepJunkServices {
 public:
  explicit ScanServices(std::optional<std::vector<QuickJunkRoot>> quick_roots) : quick_roots_(std::move(quick_roots)) {}
  Result<std::vector<std::string>> collect_deep_junk_session_files(
      const std::string& scan_id, const std::vector<std::string>& category_names,
      const std::vector<std::string>& excluded_paths) override {
    return deep_scan_sessions().collect(scan_id, category_names, excluded_paths);
  }
  std::uint8_t classify_deep_junk_path(std::string_view path) override { return junk::classify_deep_junk_path(path); }
  bool is_current_user_recycle_item(std::string_view path) override { return junk::is_current_user_recycle_item(path); }
  std::function<bool(std::string_view)> quick_junk_rule() override {
    return [roots = quick_roots_ ? *quick_roots_ : quick_junk_roots()](std::string_view path) {
      return is_quick_junk_path(path, roots);
    };
  }

 private:
  std::optional<std::vector<QuickJunkRoot>> quick_roots_;
};

}  // namespace

std::shared_ptr<cleaner::DeepJunkServices> make_deep_junk_services(
    std::optional<std::vector<QuickJunkRoot>> quick_roots) {
  return std::make_shared<ScanServices>(std::move(quick_roots));
}

}  // namespace marsolin::scanner::junk
