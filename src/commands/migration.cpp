#include "commands/migration.h"

#include "cleaner/path_judge.h"
#include "migration/folder_move.h"
#include "migration/migration_records.h"
#include "platform/path_compare.h"
#include "platform/text.h"

namespace marsolin::commands {
namespace {

migration::MoveServices move_services(ipc::AppHandle& app) {
  const auto& services = app.services();
  migration::MoveServices out;
  out.data_dir = services.data_directory().current();
  out.links = &services.directory_links();
  out.places = cleaner::read_protected_places(services.cleaner);
  // The data directory is never moved away under the program, whatever the cleaner was told.
  out.places.places.push_back(platform::path_compare_form(platform::to_utf8(out.data_dir.native())));
  return out;
}

}  // namespace

Result<Json> migrate_directory(ipc::AppHandle& app, const std::string& source, const std::string& target,
                               const std::optional<std::string>& kind) {
  auto moved = migration::migrate_directory(source, target, kind, move_services(app));
  if (!moved) return std::move(moved).take_error();
  Json out = Json::object();
  out["moved_bytes"] = moved->moved_bytes;
  out["target"] = moved->target;
  out["junction_created"] = moved->junction_created;
  return out;
}

Result<Json> restore_migration(ipc::AppHandle& app, const std::string& id) {
  auto restored = migration::restore_migration(id, move_services(app));
  if (!restored) return std::move(restored).take_error();
  Json out = Json::object();
  out["restored_bytes"] = restored->restored_bytes;
  out["cleanup_warning"] = restored->cleanup_warning ? Json(*restored->cleanup_warning) : Json(nullptr);
  return out;
}

Json list_migration_records(ipc::AppHandle& app) {
  migration::MigrationRecords records(app.services().data_directory().current());
  Json out = Json::array();
  for (const auto& r : records.list_with_status()) out.push_back(migration::record_json(r));
  return out;
}

Result<void> forget_migration_record(ipc::AppHandle& app, const std::string& id) {
  return migration::MigrationRecords(app.services().data_directory().current()).remove(id);
}

}  // namespace marsolin::commands
