#include "app/startup.h"

#include <windows.h>
#include <process.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "shell/app_context.h"
#include "commands/migration.h"
#include "core/log.h"
#include "data_dir/data_dir.h"
#include "driver_cleanup/driver_store.h"
#include "ipc/services.h"
#include "platform/command_line.h"
#include "platform/own_folders.h"
#include "platform/path_compare.h"
#include "platform/redirection_trust.h"
#include "platform/system_facts.h"
#include "platform/text.h"
#include "platform/tool_lookup.h"
#include "runtime/runtime.h"
#include "scanner/junk/deep_junk_services.h"
#include "scanner/registry/shell_icon_workers.h"
#include "shell/shell.h"

namespace marsolin::app {
namespace {

const diag::Logger g_log("varnwick_lib");
constexpr unsigned k_context_stack = 8u * 1024u * 1024u;

struct ContextJob {
  std::optional<AppContext> context;
  std::string failure;
};

unsigned __stdcall build_context(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->context.emplace();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return 0;
}

// Builds the context on a thread with an 8 MiB stack and joins it at once.
std::optional<AppContext> build_context_on_big_stack() {
  ContextJob job;
  auto handle = reinterpret_cast<HANDLE>(
      ::_beginthreadex(nullptr, k_context_stack, &build_context, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!handle) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: error %lu\n", ::GetLastError());
    std::exit(101);
  }
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
  if (!job.context) {
    std::fprintf(stderr, "failed to build the application context: %s\n", job.failure.c_str());
    std::exit(101);
  }
  return job.context;
}

}  // namespace

// The elevated copy must receive its arguments exactly: quoted by the rule
// its own parsing undoes, not merely wrapped when they hold a space.
std::wstring relaunch_parameters(const std::vector<std::wstring>& args) { return platform::join_arguments(args); }

Result<void> self_elevate(platform::SystemFacts& facts) {
  auto exe = facts.executable_path();
  if (!exe) return err("无法定位程序路径: " + exe.error());
  auto outcome = facts.shell_execute(L"runas", *exe, relaunch_parameters(facts.arguments()), exe->parent_path());
  if (!outcome.started()) return err("用户取消了提权请求");
  return ok();
}

ElevationOutcome ensure_elevated(platform::SystemFacts& facts) {
  auto member = facts.is_admin_member();
  if (member && *member) return {};
  // An elevated token never relaunches: a copy that already got "runas" but
  // still fails the membership test would otherwise start itself forever.
  if (facts.is_elevated()) return {};
  auto started = self_elevate(facts);
  if (!started) return {Elevation::failed, started.error()};
  return {Elevation::relaunched, {}};
}

namespace {

// Elevated, the configuration folder (config.json, the port file) and the
// data directory the resolution chose are held: the program's own files
// there are written only through them, never through a link the user put
// on the way. The configuration folder first, since the resolution writes
// config.json, and the default data directory, since the resolution copies
// an older version's data into it; that one is let go again when the
// resolution chose another folder.
void hold_own_folders(data_dir::DataDirectory& data) {
  if (auto config = data.config_file()) {
    if (auto held = platform::hold_own_folder(config->parent_path()); !held) g_log.error("{}", held.error());
  }
  const auto default_dir = data.default_dir();
  if (auto held = platform::hold_own_folder(default_dir); !held) g_log.error("{}", held.error());
  const auto chosen = data.current();
  if (platform::path_compare_form(platform::to_utf8(chosen.native())) !=
      platform::path_compare_form(platform::to_utf8(default_dir.native()))) {
    platform::let_go_own_folder(default_dir);
  }
  if (auto held = platform::hold_own_folder(chosen); !held) g_log.error("{}", held.error());
}

}  // namespace

void use_user_places(const std::shared_ptr<const cleaner::UserPlaces>& places, runtime::Installation& copy,
                     ipc::Services& services) {
  auto place = [places](cleaner::UserPlace which) {
    return [places, which]() -> Result<std::filesystem::path> { return places->folder(which); };
  };
  copy.local_app_data = place(cleaner::UserPlace::local_app_data);
  services.documents_folder = place(cleaner::UserPlace::documents);
  services.leftovers.local_app_data = place(cleaner::UserPlace::local_app_data);
  services.leftovers.roaming_app_data = place(cleaner::UserPlace::roaming_app_data);
  services.ai_models.profile_folder = [places]() -> std::optional<std::filesystem::path> {
    if (places->profile) return *places->profile;
    return std::nullopt;
  };
}

int run(shell::Dialogs* dialogs, std::shared_ptr<platform::DirectoryLinks> links,
        std::function<void(std::string_view, const std::filesystem::path&)> move_steps) {
  diag::init();

  auto& facts = platform::real_system_facts();
  auto elevation = ensure_elevated(facts);
  if (elevation.state == Elevation::relaunched) return 0;
  if (elevation.state == Elevation::failed) {
    g_log.warn("提权未完成: {}，系统级功能将不可用", elevation.reason);
  }
  // Elevated, a junction the user made must not steer what is deleted or moved.
  if (facts.is_elevated()) {
    auto trust = platform::enforce_redirection_trust();
    if (trust.enforced) g_log.info("已启用重定向信任缓解：不跟随非管理员创建的链接");
    else g_log.warn("系统未提供重定向信任缓解（{}）：删除仍逐项核对所在位置", trust.why_not);
  }

  ipc::Services services;
  runtime::Installation copy;
  use_user_places(std::make_shared<const cleaner::UserPlaces>(cleaner::read_user_places()), copy, services);
  auto data = std::make_shared<data_dir::DataDirectory>(std::move(copy));
  services.data = data;
  if (facts.is_elevated()) hold_own_folders(*data);
  auto webview_dir = runtime::init_runtime(data->installation());
  auto context = build_context_on_big_stack();
  // In portable mode the window is created by the setup step, with its web-view data in the copy's folder.
  if (webview_dir) context->main_window.create_at_startup = false;
  g_log.info("{} {} 已启动", context->product_name, context->version);

  services.cleaner.data_dir = [data]() -> Result<std::filesystem::path> { return data->current(); };
  services.cleaner.deep_junk = scanner::junk::make_deep_junk_services();
  services.admin_home = platform::program_admin_home();
  system_slim::ComponentStoreServices store;
  // Without the system folders no tool is started: DISM work then fails with the reason.
  if (auto tools = platform::system_tool_lookup()) {
    // pnputil and the driver store by GetSystemDirectoryW, never by %SystemRoot%.
    services.drivers = std::make_shared<driver_cleanup::DriverCleanup>(tools->system_folder());
    store.tools = std::make_shared<platform::FolderToolLookup>(std::move(*tools));
  } else {
    g_log.warn("无法定位系统工具目录: {}", tools.error());
  }
  store.data_dir = [data]() -> Result<std::filesystem::path> { return data->current(); };
  services.component_store = std::make_shared<system_slim::ComponentStore>(std::move(store));
  services.links = std::move(links);
  services.move_steps = std::move(move_steps);
  registry::ShellIconPlaces shell_icons;
  shell_icons.data_directory = [data]() -> Result<std::filesystem::path> { return data->current(); };
  shell_icons.cleaner = services.cleaner;
  if (facts.is_elevated()) {
    shell_icons.machine_folder = [home = services.admin_home] { return home->subfolder(L"shell_icon_backups"); };
    shell_icons.hkcu_is_users = [&facts] { return facts.runs_as_desktop_user().value_or(true); };
  }
  services.shell_workers = std::make_shared<registry::ShellIconWorkers>(std::move(shell_icons), services.shell_workers);

  // Moves and restores that died half-way, in the open once the page is up.
  services.after_start = [](const ipc::Services& s, EventSink& events) {
    commands::finish_interrupted_migrations(s, events);
  };

  auto code = shell::run_shell(*context, webview_dir, std::move(services), dialogs);
  if (!code) {
    std::fprintf(stderr, "启动应用程序时发生错误: %s\n", code.error().c_str());
    std::fflush(stderr);
    return 101;
  }
  // A folder move or restore still running ends first: cut short, it would
  // stay half-done until the next start.
  commands::wait_for_folder_moves();
  std::fflush(stdout);
  std::fflush(stderr);
  // Other detached work (a scan still running) must not keep the process alive once the window is gone.
  ::ExitProcess(static_cast<UINT>(*code));
}

}  // namespace marsolin::app
