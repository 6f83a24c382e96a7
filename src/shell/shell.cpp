#include "shell/shell.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/log.h"
#include "ipc/dispatcher.h"
#include "platform/known_folders.h"
#include "platform/loopback_peer.h"
#include "shell/app_facility.h"
#include "shell/assets.h"
#include "shell/bridge_guard.h"
#include "shell/bridge_server.h"
#include "shell/browser_window.h"
#include "shell/dialogs.h"
#include "shell/event_hub.h"
#include "shell/main_loop.h"
#include "shell/port_choice.h"
#include "shell/start_page.h"
#include "shell/window.h"

namespace marsolin::shell {
namespace {

const diag::Logger g_log("varnwick_lib::shell");
constexpr unsigned k_previous_copy_wait_ms = 5000;
constexpr auto k_exit_patience = std::chrono::milliseconds(200);

class ShellAppHandle final : public ipc::AppHandle {
 public:
  ShellAppHandle(EventHub& events, MainLoop& loop, Dialogs& dialogs, ipc::Services services)
      : AppHandle(std::move(services)), events_(events), loop_(loop), pickers_(dialogs, loop) {}
  void emit(std::string_view event, const Json& payload) override { events_.publish(event, payload); }
  void exit(int code) override { loop_.quit(code); }
  ipc::Pickers* pickers() override { return &pickers_; }
  MainWindowPickers& main_window_pickers() { return pickers_; }

 private:
  EventHub& events_;
  MainLoop& loop_;
  MainWindowPickers pickers_;
};

void print_launch_url(const std::string& url) {
  std::printf("MARSOLIN_URL %s\n", url.c_str());
  std::fflush(stdout);
}

// Headless, each line on standard input (Enter in the terminal) prints a
// fresh address: a printed one buys the token once and only for a while,
// and whoever opens it late needs another without a restart. The server is
// reached through the main loop, which runs nothing once it has ended.
void print_fresh_address_on_enter(MainLoop& loop, BridgeServer& server) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
  // Blocked in its read until the process ends; the raw handle, not the
  // C library's stream, whose lock the program's exit would wait for.
  std::thread([&loop, &server, input] {
    char chunk[256];
    DWORD read = 0;
    while (::ReadFile(input, chunk, sizeof chunk, &read, nullptr) && read > 0) {
      for (DWORD i = 0; i < read; ++i) {
        if (chunk[i] != '\n') continue;
        bool posted = loop.post([&server] {
          auto url = server.launch_url();
          if (url) print_launch_url(*url);
        });
        if (!posted) return;
      }
    }
  }).detach();
}

// What the window's command line names. Elevated, any process of the user
// can read it: the code then goes only into the start page, which the
// elevated browser alone can read.
Result<std::string> window_address(bool elevated, const platform::AdminHome& home, StartPage& page,
                                   const std::string& launch_url) {
  if (!elevated) return launch_url;
  auto folder = home.subfolder(L"launch");
  if (!folder) return std::move(folder).take_error();
  return page.write(*folder, launch_url);
}

}  // namespace

bool headless_requested() {
  auto mode = platform::environment_text(L"MARSOLIN_SHELL");
  return mode && *mode == "headless";
}

Result<int> run_shell(const app::AppContext& context, const std::optional<std::filesystem::path>& webview_dir,
                      ipc::Services services, Dialogs* dialogs, std::optional<std::filesystem::path> browser_program) {
  const bool headless = headless_requested();
  // Commands still running when the window closes reach the loop and the
  // event hub through their handle until the process is gone, and so may the
  // server's abandoned threads: these live as long as the process.
  auto& loop = *new MainLoop();
  auto& events = *new EventHub();
  if (!dialogs) dialogs = new NativeDialogs();  // as long-lived as the handle that uses it
  auto handle = std::make_shared<ShellAppHandle>(events, loop, *dialogs, std::move(services));
  WindowEvents window_events = [&events](std::string_view event, const Json& payload) {
    events.publish(event, payload);
  };
  auto end_app = [&loop] {
    g_log.info("窗口已关闭，程序结束");
    loop.quit(0);
  };

  std::unique_ptr<Window> window;
  BrowserWindow* browser = nullptr;
  std::optional<std::filesystem::path> browser_exe;
  const bool elevated = handle->services().system().is_elevated();
  if (headless) {
    window = std::make_unique<VirtualWindow>(window_events, end_app);
  } else {
    browser_exe = browser_program ? browser_program : find_app_browser(elevated);
    if (!browser_exe) return err("找不到 Microsoft Edge 或 Google Chrome");
    auto b = std::make_unique<BrowserWindow>(window_events, end_app);
    browser = b.get();
    window = std::move(b);
  }

  auto& app = *new SystemAppFacility(handle->services().system());  // an abandoned server thread may be inside it
  // Shared with the server's threads, which may outlive this function.
  auto start_page = std::make_shared<StartPage>();
  BridgeParts parts{loop,
                    events,
                    *window,
                    app,
                    handle,
                    [](ipc::Invocation&& call) { return ipc::command_dispatcher(std::move(call)); },
                    embedded_assets()};
  if (browser) {
    // A code is the window's: sent from another process it buys nothing,
    // where the system tells who sent it.
    parts.redeemer = [browser, elevated](std::string_view client_address, int client_port, int server_port) {
      return sender_of(platform::loopback_client_process(client_address, client_port, server_port), elevated,
                       [browser](std::uint32_t process) { return browser->holds_process(process); });
    };
    parts.redeemed = [start_page] { start_page->remove(); };
  }
  BridgeServer server(std::move(parts));
  auto file = port_file(handle->services().data_directory());
  std::optional<int> remembered;
  if (file) remembered = load_port(*file);
  int port =
      bind_stable_port(remembered.value_or(k_default_port),
                       PortBinder{[&server](int p) { return server.bind(p); }, [&server] { return server.bind_any(); },
                                  [] { return wait_for_previous_copy(k_previous_copy_wait_ms); }});
  if (port == 0) return err("无法监听本机端口");
  wait_for_previous_copy(0);
  if (file && remembered != port) save_port(*file, port);

  auto token = new_random_secret();
  if (!token) return std::move(token).take_error();
  server.start(std::move(*token));
  g_log.info("界面服务已在 http://127.0.0.1:{} 上启动", port);
  auto launch_url = server.launch_url();
  if (!launch_url) {
    server.stop();
    return std::move(launch_url).take_error();
  }

  handle->main_window_pickers().use_window(window.get());
  if (handle->services().after_start) {
    // The handle and the hub live as long as the process, as the job may.
    std::thread([handle, &events] {
      // Once the page listens, so that what the job says reaches it; without
      // a page, after half a minute all the same.
      for (int i = 0; i < 300 && events.open_streams() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      handle->services().after_start(handle->services(), *handle);
    }).detach();
  }

  if (headless) {
    print_launch_url(*launch_url);
    print_fresh_address_on_enter(loop, server);
  } else {
    auto profile = browser_profile(context, webview_dir, elevated, *handle->services().home());
    if (!profile) {
      server.stop();
      return std::move(profile).take_error();
    }
    auto address = window_address(elevated, *handle->services().home(), *start_page, *launch_url);
    if (!address) {
      server.stop();
      return std::move(address).take_error();
    }
    const auto& config = context.main_window;
    auto opened = browser->open(*browser_exe, *address, *profile, Size{config.width, config.height},
                                Size{config.min_width, config.min_height});
    if (!opened) {
      server.stop();
      start_page->remove();
      return std::move(opened).take_error();
    }
  }

  int code = loop.run();
  start_page->remove();
  handle->main_window_pickers().use_window(nullptr);
  // The process ends right after: commands still running and connections
  // idle in keep-alive are not waited for.
  (void)server.stop_within(k_exit_patience);
  return code;
}

}  // namespace marsolin::shell
