#include "data_dir/legacy_migration.h"

#include "core/log.h"
#include "data_dir/data_dir.h"
#include "platform/files.h"
#include "runtime/runtime.h"

namespace marsolin::data_dir {
namespace {

namespace fs = std::filesystem;
using runtime::path_text;
const diag::Logger g_log("varnwick_lib::data_dir");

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

// Only a real folder is copied from: a legacy folder that is a link is left
// out and named, never read through (what it points to may be anyone's).
bool is_real_source(const fs::path& path) {
  auto facts = platform::entry_facts(path);
  if (!facts) return false;
  if (facts->is_link()) {
    g_log.warn("旧版数据目录是链接，未复制: {}", path_text(path));
    return false;
  }
  return facts->is_folder();
}

// The copy, with what it left out named in the log: a run that skipped
// links is no complete copy.
Result<void> copy_items_noting_links(const fs::path& source, const fs::path& target) {
  auto copied = copy_data_items(source, target);
  if (!copied) return std::move(copied).take_error();
  if (!copied->empty()) {
    g_log.warn("旧版数据复制未完整 {} -> {}，{}", path_text(source), path_text(target), not_copied_text(*copied));
  }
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
  if (!is_real_source(source)) return ok();
  if (auto copied = copy_items_noting_links(source, target); !copied) return copied;
  if (fs::path nested = source / L"data"; is_real_source(nested)) {
    if (auto copied = copy_items_noting_links(nested, target); !copied) return copied;
  }
  return save_state(state_file, source);
}

Result<void> run_installed_legacy_copy(const fs::path& source, const fs::path& target) {
  fs::path state_file = migration_state_file(target);
  if (already_done(state_file)) return ok();
  if (runtime::normalize_path_for_compare(source) == runtime::normalize_path_for_compare(target) ||
      !is_real_source(source)) {
    return ok();
  }
  if (auto copied = copy_items_noting_links(source, target); !copied) return copied;
  return save_state(state_file, source);
}

}  // namespace marsolin::data_dir
