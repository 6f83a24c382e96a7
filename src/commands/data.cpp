#include "commands/data.h"

#include "data_dir/data_dir.h"
#include "runtime/runtime.h"

namespace marsolin::commands {

runtime::DistributionChannel get_distribution_channel() { return runtime::distribution_channel(); }

std::string get_data_directory() { return data_dir::get_data_directory(); }

Result<std::string> set_data_directory(const std::string& path) {
  auto changed = data_dir::set_data_dir(path);
  if (!changed) return std::move(changed).take_error();
  std::string answer = "数据目录已更改为: " + data_dir::get_data_directory();
  // What stayed behind is said, so the change never reads as a complete move.
  if (!changed->empty()) answer += "（" + data_dir::not_copied_text(*changed) + "）";
  return answer;
}

Result<std::vector<data_dir::ClearableDataItem>> list_clearable_data_items() {
  return data_dir::collect_clearable_items();
}

Result<std::pair<std::uint64_t, std::uint64_t>> clear_local_data() { return data_dir::clear_all_data_items(); }

data_dir::ClearLocalDataResult clear_selected_local_data(const std::vector<std::string>& item_ids) {
  return data_dir::clear_data_items(item_ids);
}

data_dir::StorageLocationInfo get_storage_location_info() { return data_dir::storage_location_info(); }

data_dir::StorageWriteDiagnostic get_storage_write_diagnostic() { return data_dir::storage_write_diagnostic(); }

Result<data_dir::StorageLocationInfo> migrate_legacy_portable_data() { return data_dir::migrate_legacy_portable(); }

}  // namespace marsolin::commands
