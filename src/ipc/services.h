#pragma once
// What the command bodies hand down to the engines, built once at start-up
// and fixed for the life of the application handle that carries it. Tests
// build their own; a default value answers the safe way everywhere, and
// asks the real process for its system facts and data directory.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "ai_models/ai_model_services.h"
#include "cleaner/cleaner_services.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "data_dir/data_dir.h"
#include "disk_growth/scan_pipeline.h"
#include "driver_cleanup/driver_store.h"
#include "platform/admin_home.h"
#include "platform/junctions.h"
#include "platform/system_facts.h"
#include "platform/tool_lookup.h"
#include "platform/volumes.h"
#include "scanner/leftovers/scan_services.h"
#include "scanner/registry/shell_workers.h"
#include "system_slim/component_store.h"

namespace marsolin::ipc {

struct Services {
  cleaner::CleanerServices cleaner;
  std::shared_ptr<platform::SystemFacts> facts;                  // none: the running process
  std::shared_ptr<data_dir::DataDirectory> data;                 // none: the program's own
  std::shared_ptr<system_slim::ComponentStore> component_store;  // none: DISM work refused
  std::shared_ptr<driver_cleanup::DriverCleanup> drivers;        // none: driver work refused
  // Empty at start-up (the real volumes, clock and files); tests replace parts.
  disk_growth::DiskGrowthServices disk_growth;
  // Empty at start-up (the real profile, drives and volumes); tests replace parts.
  ai_models::AiModelServices ai_models;
  // The user's Documents folder (none: the profile's own Documents).
  std::function<Result<std::filesystem::path>()> documents_folder;
  // Elevated, where what the program writes and later reads back, hashes or
  // hands to a system tool lives (none: the program's own in %ProgramData%).
  std::shared_ptr<const platform::AdminHome> admin_home;
  // Where Windows tools are started from (none: the system's own folders).
  std::shared_ptr<const platform::ToolLookup> tools;
  // Empty at start-up (the real profile, uninstall keys and data directory); tests replace parts.
  scanner::leftovers::LeftoverScanServices leftovers;

  // The registry work behind the shell-icon and context-menu commands (none:
  // workers that answer they are not built yet).
  std::shared_ptr<registry::ShellCleanupWorkers> shell_workers;
  // Directory junctions (none: the system's own, which Wine cannot make).
  std::shared_ptr<platform::DirectoryLinks> links;
  // The drives the migration plan proposes a target among (none: the real ones).
  std::shared_ptr<platform::VolumeProbe> volumes;
  // Tests: told after each step of a folder move or restore that changes
  // the disk (none: nothing).
  std::function<void(std::string_view step, const std::filesystem::path& at)> move_steps;
  // Work the shell starts on a thread of its own once the page is served and
  // listening, telling the page through `events` (none: nothing).
  std::function<void(const Services& services, EventSink& events)> after_start;

  platform::SystemFacts& system() const { return facts ? *facts : platform::real_system_facts(); }
  data_dir::DataDirectory& data_directory() const { return data ? *data : data_dir::program_data_directory(); }
  std::shared_ptr<const platform::AdminHome> home() const {
    return admin_home ? admin_home : platform::program_admin_home();
  }
  platform::DirectoryLinks& directory_links() const { return links ? *links : platform::native_directory_links(); }
  std::shared_ptr<registry::ShellCleanupWorkers> shell_cleanup() const {
    return shell_workers ? shell_workers : std::make_shared<registry::ShellCleanupWorkers>();
  }
};

}  // namespace marsolin::ipc
