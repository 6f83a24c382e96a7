#pragma once
// The application's own data: distribution, data directory, local data,
// storage information. A change or clear of the data directory is refused
// while a folder move or restore runs there.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "data_dir/local_data.h"
#include "data_dir/storage_info.h"
#include "ipc/app_handle.h"
#include "runtime/portable_files.h"

namespace marsolin::commands {

runtime::DistributionChannel get_distribution_channel(ipc::AppHandle& app);
std::string get_data_directory(ipc::AppHandle& app);
Result<std::string> set_data_directory(ipc::AppHandle& app, const std::string& path);
Result<std::vector<data_dir::ClearableDataItem>> list_clearable_data_items(ipc::AppHandle& app);
Result<std::pair<std::uint64_t, std::uint64_t>> clear_local_data(ipc::AppHandle& app);
Result<data_dir::ClearLocalDataResult> clear_selected_local_data(ipc::AppHandle& app,
                                                                 const std::vector<std::string>& item_ids);
data_dir::StorageLocationInfo get_storage_location_info(ipc::AppHandle& app);
data_dir::StorageWriteDiagnostic get_storage_write_diagnostic(ipc::AppHandle& app);
Result<data_dir::StorageLocationInfo> migrate_legacy_portable_data(ipc::AppHandle& app);

}  // namespace marsolin::commands
