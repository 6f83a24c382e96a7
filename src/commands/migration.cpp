#include "commands/migration.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cleaner/path_judge.h"
#include "core/log.h"
#include "core/tasks.h"
#include "migration/builtin_folders.h"
#include "migration/custom_folders.h"
#include "migration/folder_move.h"
#include "migration/migration_records.h"
#include "migration/move_journal.h"
#include "migration/plan.h"
#include "migration/precheck.h"
#include "platform/path_compare.h"
#include "platform/key_security.h"
#include "platform/text.h"
#include "platform/tool_lookup.h"
#include "scanner/leftovers/move_check.h"

namespace marsolin::commands {
namespace {

const diag::Logger g_log("varnwick_lib::commands::migration");

// Elevated, a journal read back steers the recovery only when its digest is
// kept where only administrators write.
platform::AdminDigests& move_digests() {
  static const auto digests = platform::machine_digests(platform::digests_key(L"Migration"));
  return *digests;
}

// The moves, restores and recoveries this process has in hand: the
// program's end waits for them, since one cut short is left half-done
// (part of a source removed, no junction yet) until the next start.
class InHand {
 public:
  InHand() {
    std::lock_guard hold(lock_);
    ++count_;
  }
  ~InHand() {
    {
      std::lock_guard hold(lock_);
      --count_;
    }
    none_left_.notify_all();
  }
  InHand(const InHand&) = delete;
  InHand& operator=(const InHand&) = delete;

  static void wait_for_none() {
    std::unique_lock hold(lock_);
    if (count_ > 0) g_log.info("等正在进行的文件夹迁移或恢复做完再退出");
    none_left_.wait(hold, [] { return count_ == 0; });
  }

 private:
  static inline std::mutex lock_;
  static inline std::condition_variable none_left_;
  static inline int count_ = 0;
};

// The words the engine answers when it finds the lock taken.
using migration::k_moves_busy;

// The data directory with its move lock held by this thread, which the
// engine then takes again (a holder may): a change of the data directory
// takes the same lock, so none slips in between reading the folder and the
// move's first record, and no move writes into a folder the program has left.
struct HeldDataDirectory {
  std::filesystem::path folder;
  std::optional<platform::FileLock> moves;  // none: a move, restore or change has it
};

HeldDataDirectory hold_data_directory(data_dir::DataDirectory& data) {
  for (;;) {
    auto folder = data.current();
    auto held = hold_folder_moves(folder);
    // A change that ended in between: its new folder is the one to lock.
    if (data.current() == folder) return {std::move(folder), std::move(held)};
  }
}

// Unelevated, none: the data directory is trusted then.
platform::AdminDigests* kept_digests(const ipc::Services& services) {
  return services.system().is_elevated() ? &move_digests() : nullptr;
}

migration::MoveServices move_services(const ipc::Services& services, std::filesystem::path data_dir) {
  migration::MoveServices out;
  out.digests = kept_digests(services);
  out.at_step = services.move_steps;
  out.data_dir = std::move(data_dir);
  out.links = &services.directory_links();
  out.places = cleaner::read_protected_places(services.cleaner);
  // The data directory is never moved away under the program, whatever the cleaner was told.
  out.places.places.push_back(platform::path_compare_form(platform::to_utf8(out.data_dir.native())));
  return out;
}

// A move takes only what the plan offers, read at the moment of the move: a
// built-in folder, a custom folder the user added and that still passes the
// judgement of an added one (the list file is the user's to edit), or a
// program the app scan may move.
bool offered_for_move(const std::filesystem::path& data_dir, const migration::SourceRules& rules,
                      const std::filesystem::path& source) {
  const std::string place = platform::path_compare_form(platform::to_utf8(source.native()));
  auto same = [&place](const std::string& candidate) { return platform::path_compare_form(candidate) == place; };
  for (const auto& row : migration::builtin_folders()) {
    auto path = migration::expand_folder_placeholders(row.path_template);
    if (path && same(platform::to_utf8(path->native()))) return true;
  }
  // A list that cannot be read offers nothing.
  if (auto folders = migration::CustomFolders(data_dir).load()) {
    for (const auto& folder : *folders) {
      if (same(folder.path) && !migration::custom_folder_refusal(folder.path, rules)) return true;
    }
  }
  for (const auto& program : scanner::leftovers::scan_migratable_apps()) {
    if (program.movable && same(program.location)) return true;
  }
  return false;
}

}  // namespace

std::optional<platform::FileLock> hold_folder_moves(const std::filesystem::path& data_dir) {
  return migration::take_move_lock(data_dir);
}

void wait_for_folder_moves() { InHand::wait_for_none(); }

Result<Json> migrate_directory(ipc::AppHandle& app, const std::string& source, const std::string& target,
                               const std::optional<std::string>& kind) {
  const InHand in_hand;
  return tasks::run_blocking("迁移任务执行失败: ", [&]() -> Result<Json> {
    auto held = hold_data_directory(app.services().data_directory());
    if (!held.moves) return err(std::string(k_moves_busy));
    auto services = move_services(app.services(), held.folder);
    services.offered = [data_dir = services.data_dir, rules = migration::source_rules_of(services.places)](
                           const std::filesystem::path& folder) { return offered_for_move(data_dir, rules, folder); };
    auto moved = migration::migrate_directory(source, target, kind, services);
    if (!moved) return std::move(moved).take_error();
    Json out = Json::object();
    out["moved_bytes"] = moved->moved_bytes;
    out["target"] = moved->target;
    out["junction_created"] = moved->junction_created;
    return out;
  });
}

Result<Json> restore_migration(ipc::AppHandle& app, const std::string& id) {
  const InHand in_hand;
  return tasks::run_blocking("恢复任务执行失败: ", [&]() -> Result<Json> {
    auto held = hold_data_directory(app.services().data_directory());
    if (!held.moves) return err(std::string(k_moves_busy));
    auto restored = migration::restore_migration(id, move_services(app.services(), held.folder));
    if (!restored) return std::move(restored).take_error();
    Json out = Json::object();
    out["restored_bytes"] = restored->restored_bytes;
    out["cleanup_warning"] = restored->cleanup_warning ? Json(*restored->cleanup_warning) : Json(nullptr);
    return out;
  });
}

Result<Json> list_migration_records(ipc::AppHandle& app) {
  const auto data_dir = app.services().data_directory().current();
  auto records = migration::MigrationRecords(data_dir).list_with_status();
  if (!records) return std::move(records).take_error();
  // A record left in a phase carries the recovery's verdict on its journal,
  // so the page can say why it is left alone and let the user dismiss it.
  const migration::Journals journals(data_dir, kept_digests(app.services()));
  Json out = Json::array();
  for (const auto& r : *records) {
    Json listed = migration::record_json(r);
    if (r.phase != migration::MovePhase::done) {
      auto journal = journals.trusted(r);
      listed["trusted"] = journal.has_value();
      if (!journal) listed["untrusted_reason"] = journal.error();
    }
    out.push_back(std::move(listed));
  }
  return out;
}

Result<void> forget_migration_record(ipc::AppHandle& app, const std::string& id) {
  return migration::forget_migration_record(id, app.services().data_directory().current(),
                                            kept_digests(app.services()));
}

void finish_interrupted_migrations(const ipc::Services& services, EventSink& events) {
  auto tell = [&](const migration::InterruptedMove& move, bool ended) {
    events.emit(k_migration_recovery_event, Json{{"id", move.id},
                                                 {"source", move.source},
                                                 {"target", move.target},
                                                 {"state", ended ? "ended" : "working"},
                                                 {"settled", move.settled},
                                                 {"text", move.text}});
  };
  const InHand in_hand;
  // Nothing left in a phase: the lock is not taken, so a move the user
  // starts as soon as the page shows never meets it.
  if (!migration::moves_left_in_a_phase(services.data_directory().current())) return;
  auto held = hold_data_directory(services.data_directory());
  if (!held.moves) {
    g_log.info("另一个窗口正在迁移或恢复文件夹，中断的迁移留给它处理");
    return;
  }
  (void)migration::finish_interrupted_moves(move_services(services, held.folder), tell);
}

Json check_migration_source(const std::string& source) {
  return migration::precheck_json(migration::check_migration_source(platform::to_wide(source)));
}

Result<std::uint64_t> end_blocking_processes(ipc::AppHandle& app, const std::vector<std::string>& names) {
  if (const auto& tools = app.services().tools) return migration::end_blocking_processes(names, *tools);
  auto system = platform::system_tool_lookup();
  if (!system) return std::move(system).take_error();
  return migration::end_blocking_processes(names, *system);
}

Result<Json> plan_migration(ipc::AppHandle& app) {
  migration::PlanServices services;
  services.data_dir = app.services().data_directory().current();
  services.volumes = app.services().volumes.get();
  return tasks::run_blocking("分析可迁移项失败: ", [services]() -> Result<Json> {
    auto plan = migration::build_migration_plan(services);
    if (!plan) return std::move(plan).take_error();
    return migration::plan_json(*plan);
  });
}

Result<Json> list_custom_folders(ipc::AppHandle& app) {
  auto folders = migration::CustomFolders(app.services().data_directory().current()).load();
  if (!folders) return std::move(folders).take_error();
  Json out = Json::array();
  for (const auto& f : *folders) out.push_back(migration::custom_folder_json(f));
  return out;
}

Result<void> add_custom_folder(ipc::AppHandle& app, const std::string& path) {
  return migration::CustomFolders(app.services().data_directory().current()).add(path);
}

Result<void> remove_custom_folder(ipc::AppHandle& app, const std::string& id) {
  return migration::CustomFolders(app.services().data_directory().current()).remove(id);
}

}  // namespace marsolin::commands
