#pragma once
// Where this copy keeps its files and whether it can write there.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "data_dir/data_dir.h"
#include "runtime/portable_files.h"

namespace marsolin::data_dir {

struct StorageLocationInfo {
  runtime::DistributionChannel distribution_channel = runtime::DistributionChannel::installer;
  std::string config_directory;
  std::string config_file;
  std::string default_data_directory;
  std::string current_data_directory;
  bool data_directory_is_custom = false;
  // Why the folder "config.json" names is not used (the default is); none when it is.
  std::optional<std::string> data_directory_refusal;
  std::optional<std::string> portable_root;
  std::optional<std::string> webview_data_directory;
  std::optional<std::string> legacy_data_directory;
  bool can_write = false;
  bool migration_available = false;
  bool migration_completed = false;
};
void to_json(Json& j, const StorageLocationInfo& info);

struct StorageWriteDiagnostic {
  std::optional<std::string> portable_root;
  std::string preferred_data_directory;
  bool preferred_writable = true;
  bool fell_back_to_app_data = false;
  bool active_writable = false;
  std::optional<std::string> reason;
};
void to_json(Json& j, const StorageWriteDiagnostic& d);

// May create the configuration folder and the current data directory.
StorageLocationInfo storage_location_info(DataDirectory& data);
// Probes (and so may create) the preferred and the current data directory.
StorageWriteDiagnostic storage_write_diagnostic(DataDirectory& data);
// The one-time legacy migration on request (portable copies only), then the
// location record as it is afterwards.
Result<StorageLocationInfo> migrate_legacy_portable(DataDirectory& data);

}  // namespace marsolin::data_dir
