#include "commands/startup_toggle.h"

#include "commands/tool_access.h"
#include "platform/command_line.h"
#include "scanner/registry/startup_records.h"
#include "scanner/registry/startup_scan.h"
#include "scanner/registry/startup_toggle.h"

namespace marsolin::commands {
namespace {

// Elevated, service, task and HKLM Run-value records drive machine-wide
// changes: they are written to the admin-only home, and the earlier ones
// beside the program stay listed (acting on them still needs their digest).
// An HKCU Run value's record stays beside the program, home or no home.
registry::StartupRecords records_of(ipc::AppHandle& app, bool own_hive) {
  auto& facts = app.services().system();
  if (!facts.is_elevated()) return registry::StartupRecords(facts.executable_path());
  return registry::StartupRecords(facts.executable_path(), app.services().home()->folder(), own_hive);
}

// Service, task and (elevated) machine Run-value records drive machine-wide
// changes: their digests live where only administrators can write.
platform::AdminDigests& startup_digests() {
  static const auto digests = platform::machine_digests(platform::digests_key(L"Startup"));
  return *digests;
}

// The records, the tools and the digests a change is made with.
template <class Work>
auto with_site(ipc::AppHandle& app, Work work) -> decltype(work(std::declval<const registry::StartupToggleSite&>())) {
  auto tools = tools_of(app);
  if (!tools) return std::move(tools).take_error();
  // Read once: the records and the site must agree whose hive HKCU is.
  const bool own_hive = users_own_hive(app.services().system());
  auto records = records_of(app, own_hive);
  registry::StartupToggleSite site{records, **tools, {}};
  site.digests = &startup_digests();
  site.elevated = app.services().system().is_elevated();
  site.users_own_hive = own_hive;
  return work(site);
}

}  // namespace

std::vector<registry::StartupEntry> scan_startup_entries(ipc::AppHandle&) {
  return registry::scan_startup_entries(registry::system_startup_places());
}

Result<void> open_task_manager_startup(ipc::AppHandle& app) {
  auto tools = tools_of(app);
  if (!tools) return err("无法打开任务管理器: " + tools.error());
  auto taskmgr = (*tools)->find(L"taskmgr.exe");
  if (!taskmgr) return err("无法打开任务管理器: " + taskmgr.error());
  auto started =
      app.services().system().start_process(*taskmgr, platform::build_command_line(taskmgr->native(), {}), 0);
  if (!started) return err("无法打开任务管理器: " + started.error());
  return ok();
}

Result<std::vector<registry::OptimizationRecord>> list_optimization_records(ipc::AppHandle& app) {
  return records_of(app, users_own_hive(app.services().system())).load();
}

Result<void> disable_startup_entry(ipc::AppHandle& app, const std::string& location, const std::string& name,
                                   const std::string& kind) {
  return with_site(app, [&](const registry::StartupToggleSite& site) {
    return registry::disable_startup_entry(site, location, name, kind);
  });
}

Result<Json> restore_startup_entry(ipc::AppHandle& app, const std::string& record_id) {
  return with_site(app, [&](const registry::StartupToggleSite& site) -> Result<Json> {
    auto restored = registry::restore_startup_entry(site, record_id);
    if (!restored) return std::move(restored).take_error();
    Json out = Json::object();
    out["record_warning"] = restored->record_warning ? Json(*restored->record_warning) : Json(nullptr);
    return out;
  });
}

Result<void> forget_optimization_record(ipc::AppHandle& app, const std::string& record_id) {
  return with_site(app, [&](const registry::StartupToggleSite& site) {
    return registry::forget_optimization_record(site, record_id);
  });
}

}  // namespace marsolin::commands
