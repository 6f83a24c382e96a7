#include "commands/data.h"

#include "commands/migration.h"
#include "data_dir/data_dir.h"
#include "runtime/runtime.h"

namespace marsolin::commands {
namespace {

data_dir::DataDirectory& data_of(ipc::AppHandle& app) { return app.services().data_directory(); }

// A folder move or restore keeps its records, journals and lock in the data
// directory and may have put the moved data there: while one runs, the
// directory is neither changed nor cleared, and none starts until this is done.
constexpr const char* k_move_running_change = "正在迁移或恢复文件夹，完成之前不能更改数据目录，请等它完成后再试";
constexpr const char* k_move_running_clear = "正在迁移或恢复文件夹，完成之前不能清理本地数据，请等它完成后再试";

}  // namespace

runtime::DistributionChannel get_distribution_channel(ipc::AppHandle& app) {
  return runtime::distribution_channel(data_of(app).installation());
}

std::string get_data_directory(ipc::AppHandle& app) { return data_of(app).text(); }

Result<std::string> set_data_directory(ipc::AppHandle& app, const std::string& path) {
  auto& data = data_of(app);
  auto moves = hold_folder_moves(data.current());
  if (!moves) return err(k_move_running_change);
  auto changed = data.change_to(path);
  if (!changed) return std::move(changed).take_error();
  std::string answer = "数据目录已更改为: " + data.text();
  // What stayed behind is said, so the change never reads as a complete move.
  if (!changed->empty()) answer += "（" + data_dir::not_copied_text(*changed) + "）";
  return answer;
}

Result<std::vector<data_dir::ClearableDataItem>> list_clearable_data_items(ipc::AppHandle& app) {
  return data_dir::collect_clearable_items(data_of(app).current());
}

Result<std::pair<std::uint64_t, std::uint64_t>> clear_local_data(ipc::AppHandle& app) {
  const auto folder = data_of(app).current();
  auto moves = hold_folder_moves(folder);
  if (!moves) return err(k_move_running_clear);
  return data_dir::clear_all_data_items(folder);
}

Result<data_dir::ClearLocalDataResult> clear_selected_local_data(ipc::AppHandle& app,
                                                                 const std::vector<std::string>& item_ids) {
  const auto folder = data_of(app).current();
  auto moves = hold_folder_moves(folder);
  if (!moves) return err(k_move_running_clear);
  return data_dir::clear_data_items(folder, item_ids, app.services().cleaner.between_walk_steps);
}

data_dir::StorageLocationInfo get_storage_location_info(ipc::AppHandle& app) {
  return data_dir::storage_location_info(data_of(app));
}

data_dir::StorageWriteDiagnostic get_storage_write_diagnostic(ipc::AppHandle& app) {
  return data_dir::storage_write_diagnostic(data_of(app));
}

Result<data_dir::StorageLocationInfo> migrate_legacy_portable_data(ipc::AppHandle& app) {
  return data_dir::migrate_legacy_portable(data_of(app));
}

}  // namespace marsolin::commands
