#include "data_dir/storage_info.h"

#include "data_dir/data_dir.h"
#include "data_dir/legacy_migration.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "runtime/runtime.h"

namespace marsolin::data_dir {
namespace {

namespace fs = std::filesystem;
using runtime::normalize_path_for_compare;
using runtime::path_text;

std::optional<std::string> text_or_null(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return path_text(*path);
}

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

bool legacy_items_waiting(const fs::path& legacy) {
  for (const fs::path& folder : {legacy, legacy / L"data"}) {
    for (std::wstring_view name : k_data_items) {
      if (platform::path_exists(folder / name)) return true;
    }
  }
  return false;
}

}  // namespace

void to_json(Json& j, const StorageLocationInfo& info) {
  j = Json{{"distribution_channel", info.distribution_channel},
           {"config_directory", info.config_directory},
           {"config_file", info.config_file},
           {"default_data_directory", info.default_data_directory},
           {"current_data_directory", info.current_data_directory},
           {"data_directory_is_custom", info.data_directory_is_custom},
           {"data_directory_refusal", optional_json(info.data_directory_refusal)},
           {"portable_root", optional_json(info.portable_root)},
           {"webview_data_directory", optional_json(info.webview_data_directory)},
           {"legacy_data_directory", optional_json(info.legacy_data_directory)},
           {"can_write", info.can_write},
           {"migration_available", info.migration_available},
           {"migration_completed", info.migration_completed}};
}

void to_json(Json& j, const StorageWriteDiagnostic& d) {
  j = Json{{"portable_root", optional_json(d.portable_root)},
           {"preferred_data_directory", d.preferred_data_directory},
           {"preferred_writable", d.preferred_writable},
           {"fell_back_to_app_data", d.fell_back_to_app_data},
           {"active_writable", d.active_writable},
           {"reason", optional_json(d.reason)}};
}

StorageLocationInfo storage_location_info(DataDirectory& data) {
  StorageLocationInfo info;
  const auto& copy = data.installation();
  bool portable = data.portable();
  info.distribution_channel =
      portable ? runtime::DistributionChannel::portable : runtime::DistributionChannel::installer;
  fs::path base = runtime::app_base_dir(copy).value_or(fs::path(L"."));
  fs::path config_dir = base / L"config";
  info.config_directory = path_text(config_dir);
  info.config_file = path_text(config_dir / L"config.json");
  fs::path default_dir = data.default_dir();
  info.default_data_directory = path_text(default_dir);
  fs::path current = data.current();
  info.current_data_directory = path_text(current);
  auto legacy = data.legacy_base();
  auto state = load_portable_migration_state(migration_state_file(default_dir));
  info.migration_completed = state && state->done();
  info.migration_available = portable && !info.migration_completed && legacy && legacy_items_waiting(*legacy);
  info.data_directory_is_custom = normalize_path_for_compare(default_dir) != normalize_path_for_compare(current);
  info.data_directory_refusal = data.configured_refusal();
  if (portable) info.portable_root = path_text(base);
  info.webview_data_directory = text_or_null(runtime::portable_webview_dir(copy));
  if (portable) info.legacy_data_directory = text_or_null(legacy);
  info.can_write = platform::make_dirs(config_dir) && platform::make_dirs(current);
  return info;
}

StorageWriteDiagnostic storage_write_diagnostic(DataDirectory& data) {
  StorageWriteDiagnostic d;
  bool portable = data.portable();
  fs::path preferred = data.default_dir();
  fs::path current = data.current();
  d.preferred_data_directory = path_text(preferred);
  if (!portable) {
    d.active_writable = static_cast<bool>(probe_dir_writable(current));
    return d;
  }
  d.portable_root = text_or_null(runtime::app_base_dir(data.installation()));
  d.preferred_writable = static_cast<bool>(probe_dir_writable(preferred));
  d.active_writable = static_cast<bool>(probe_dir_writable(current));
  if (!d.preferred_writable && normalize_path_for_compare(current) != normalize_path_for_compare(preferred)) {
    if (auto legacy = data.legacy_base()) {
      std::string legacy_key = normalize_path_for_compare(*legacy);
      std::string current_key = normalize_path_for_compare(current);
      d.fell_back_to_app_data = current_key == legacy_key || runtime::key_is_inside(current_key, legacy_key);
    }
  }
  if (d.fell_back_to_app_data) d.reason = "便携目录不可写，数据已临时保存到 " + path_text(current);
  return d;
}

Result<StorageLocationInfo> migrate_legacy_portable(DataDirectory& data) {
  if (!data.portable()) return err("只有便携版支持迁移旧版 AppData 数据。");
  auto legacy = data.legacy_base();
  if (!legacy) return err("无法确定旧版 AppData 数据目录。");
  if (auto migrated = run_legacy_appdata_migration(*legacy, data.default_dir()); !migrated) {
    return std::move(migrated).take_error();
  }
  return storage_location_info(data);
}

}  // namespace marsolin::data_dir
