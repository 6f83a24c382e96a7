#include "data_dir/legacy_migration.h"

#include "data_dir/data_dir.h"
#include "platform/files.h"
#include "runtime/runtime.h"

namespace marsolin::data_dir {
namespace {

namespace fs = std::filesystem;
using runtime::path_text;

bool already_done(const fs::path& state_file) {
  auto state = load_portable_migration_state(state_file);
  return state && state->done();
}

Result<void> save_state(const fs::path& file, const fs::path& source) {
  auto folder = runtime::parent_of(file);
  if (!folder) return err("迁移状态路径无效: " + path_text(file));
  if (auto made = platform::make_dirs(*folder); !made) {
    return err("创建迁移状态目录失败 " + path_text(*folder) + ": " + made.error());
  }
  auto written = platform::write_file_atomic(file, runtime::migration_state_text({1, true, path_text(source)}));
  if (!written) return err("写入迁移状态失败 " + path_text(file) + ": " + written.error());
  return ok();
}

}  // namespace

fs::path migration_state_file(const fs::path& default_dir) {
  return default_dir / L".migration" / L"legacy_appdata_v1.json";
}

std::optional<PortableMigrationState> load_portable_migration_state(const fs::path& file) {
  auto text = platform::read_file(file);
  if (!text) return std::nullopt;
  auto state = runtime::parse_migration_state(*text, false);
  if (!state) return std::nullopt;
  return *state;
}

Result<void> run_legacy_appdata_migration(const fs::path& source, const fs::path& target) {
  fs::path state_file = migration_state_file(target);
  if (already_done(state_file)) return ok();
  if (!platform::is_folder(source)) return ok();
  if (auto copied = copy_data_items(source, target); !copied) return copied;
  if (fs::path nested = source / L"data"; platform::is_folder(nested)) {
    if (auto copied = copy_data_items(nested, target); !copied) return copied;
  }
  return save_state(state_file, source);
}

Result<void> run_installed_legacy_copy(const fs::path& source, const fs::path& target) {
  fs::path state_file = migration_state_file(target);
  if (already_done(state_file)) return ok();
  if (runtime::normalize_path_for_compare(source) == runtime::normalize_path_for_compare(target) ||
      !platform::is_folder(source)) {
    return ok();
  }
  if (auto copied = copy_data_items(source, target); !copied) return copied;
  return save_state(state_file, source);
}

}  // namespace marsolin::data_dir
