#include "shell/browser_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/log.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/known_folders.h"

namespace marsolin::shell {
namespace {

const diag::Logger g_log("varnwick_lib::shell");
BrowserWindow* g_browser = nullptr;  // the hook procedure's target (main thread only)

constexpr auto k_window_wait = std::chrono::seconds(30);

Json size_json(Size s) { return Json{{"width", s.width}, {"height", s.height}}; }

void CALLBACK window_event_proc(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG id_object, LONG id_child, DWORD, DWORD) {
  if (id_object != OBJID_WINDOW || id_child != CHILDID_SELF || !g_browser) return;
  g_browser->on_window_event(event, hwnd);
}

struct Search {
  DWORD pid;
  HWND found = nullptr;
};

BOOL CALLBACK find_app_window(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid != search->pid || !::IsWindowVisible(hwnd) || ::GetWindow(hwnd, GW_OWNER)) return TRUE;
  wchar_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  if (std::wstring_view(cls) != L"Chrome_WidgetWin_1") return TRUE;
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  if (r.right - r.left < 100 || r.bottom - r.top < 100) return TRUE;
  search->found = hwnd;
  return FALSE;
}

void CALLBACK browser_exited(PVOID context, BOOLEAN) {
  auto* browser = static_cast<BrowserWindow*>(context);
  browser->on_window_event(EVENT_OBJECT_DESTROY, nullptr);
}

Result<void> checked(BOOL done, const char* what) {
  if (!done) return err(std::string(what) + ": " + platform::last_error_text());
  return ok();
}

std::optional<std::filesystem::path> app_path_of(const wchar_t* exe, bool elevated) {
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  // Elevated, the browser runs with our rights: the user's own entries may not name it.
  std::vector<HKEY> roots{HKEY_LOCAL_MACHINE};
  if (!elevated) roots.insert(roots.begin(), HKEY_CURRENT_USER);
  for (HKEY root : roots) {
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
      std::filesystem::path p(value);
      if (std::filesystem::is_regular_file(p)) return p;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> find_app_browser(bool elevated) {
  for (const wchar_t* exe : {L"msedge.exe", L"chrome.exe"}) {
    if (auto p = app_path_of(exe, elevated)) return p;
  }
  std::vector<std::filesystem::path> roots;
  for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64}) {
    if (auto folder = platform::known_folder(*id)) roots.push_back(*folder);
  }
  if (!elevated) {
    if (auto v = platform::local_app_data()) roots.push_back(*v);
  }
  for (const auto* rel : {L"Microsoft\\Edge\\Application\\msedge.exe", L"Google\\Chrome\\Application\\chrome.exe"}) {
    for (const auto& root : roots) {
      auto p = root / rel;
      if (std::filesystem::is_regular_file(p)) return p;
    }
  }
  return std::nullopt;
}

Result<BrowserProfile> browser_profile(const app::AppContext& context,
                                       const std::optional<std::filesystem::path>& webview_dir, bool elevated,
                                       const platform::AdminHome& home) {
  if (elevated) {
    // Its history and cookies may hold the address with the launch code.
    auto folder = home.sealed_subfolder(L"browser");
    if (!folder) return std::move(folder).take_error();
    return BrowserProfile{*folder, false};
  }
  if (webview_dir) {
    return BrowserProfile{*webview_dir / std::filesystem::path(std::string(context.main_window.label)), true};
  }
  auto local = platform::local_app_data();
  if (!local) return std::move(local).take_error();
  return BrowserProfile{*local / std::filesystem::path(std::string(context.identifier)), true};
}

BrowserWindow::BrowserWindow(WindowEvents events, std::function<void()> on_closed)
    : events_(std::move(events)), on_closed_(std::move(on_closed)) {}

BrowserWindow::~BrowserWindow() {
  for (auto& hook : hooks_) {
    if (hook) ::UnhookWinEvent(hook);
  }
  if (exit_wait_) ::UnregisterWaitEx(exit_wait_, INVALID_HANDLE_VALUE);
  if (g_browser == this) g_browser = nullptr;
  // Closing the job ends the browser if it is still running.
}

Result<void> BrowserWindow::open(const std::filesystem::path& browser, const std::string& url,
                                 const BrowserProfile& profile, Size logical_size, Size logical_min_size) {
  min_logical_ = logical_min_size;
  // The browser lives no longer than the application: its processes share a job that dies with ours.
  job_.reset(::CreateJobObjectW(nullptr, nullptr));
  if (job_) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  std::vector<std::wstring> args = {
      L"--app=" + std::wstring(url.begin(), url.end()),
      L"--user-data-dir=" + profile.folder.wstring(),
      L"--no-first-run",
      L"--no-default-browser-check",
      L"--window-size=" + std::to_wstring(logical_size.width) + L"," + std::to_wstring(logical_size.height),
  };
  if (!profile.extensions) args.push_back(L"--disable-extensions");
  auto started = platform::start_in_job(browser, args, job_.get());
  if (!started) return err("无法启动浏览器窗口: " + started.error());
  process_ = std::move(started->process);
  pid_ = started->id;

  auto deadline = std::chrono::steady_clock::now() + k_window_wait;
  while (!hwnd_) {
    Search search{pid_};
    ::EnumWindows(find_app_window, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
      hwnd_ = search.found;
      break;
    }
    if (::WaitForSingleObject(process_.get(), 100) == WAIT_OBJECT_0) return err("浏览器窗口未能打开");
    if (std::chrono::steady_clock::now() > deadline) return err("浏览器窗口未能打开");
  }

  g_browser = this;
  hooks_[0] = ::SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_DESTROY, nullptr, window_event_proc, pid_, 0,
                                WINEVENT_OUTOFCONTEXT);
  hooks_[1] = ::SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, window_event_proc,
                                pid_, 0, WINEVENT_OUTOFCONTEXT);
  hooks_[2] = ::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, window_event_proc, 0, 0,
                                WINEVENT_OUTOFCONTEXT);
  ::RegisterWaitForSingleObject(&exit_wait_, process_.get(), browser_exited, this, INFINITE, WT_EXECUTEONLYONCE);
  centre();
  notice_geometry();
  return ok();
}

bool BrowserWindow::holds_process(unsigned long pid) const {
  // The job is made before the browser's id is stored: until then, nothing
  // is the browser's (and the job is not read while it is being made).
  const DWORD browser = pid_;
  if (pid == 0 || browser == 0) return false;
  if (pid == browser) return true;
  // Without a job (it could not be made) only the browser's own process is known.
  if (!job_) return false;
  platform::unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  BOOL in_job = FALSE;
  return process && ::IsProcessInJob(process.get(), job_.get(), &in_job) && in_job;
}

void BrowserWindow::on_window_event(DWORD event, HWND hwnd) {
  if (event == EVENT_OBJECT_DESTROY) {
    // From the hook (our window) or from the process wait (hwnd null, any thread).
    if (hwnd && hwnd != hwnd_) return;
    if (!closed_.exchange(true) && on_closed_) on_closed_();
    return;
  }
  if (hwnd != hwnd_ && event != EVENT_SYSTEM_FOREGROUND) return;
  if (event == EVENT_SYSTEM_FOREGROUND) {
    bool focused = hwnd == hwnd_;
    if (focused != focused_) {
      focused_ = focused;
      if (events_) events_("window:focus", Json{{"focused", focused}});
    }
    return;
  }
  notice_geometry();
}

void BrowserWindow::notice_geometry() {
  if (!hwnd_ || !::IsWindow(hwnd_)) return;
  double scale = ::GetDpiForWindow(hwnd_) / 96.0;
  RECT client{}, outer{};
  ::GetClientRect(hwnd_, &client);
  ::GetWindowRect(hwnd_, &outer);
  Size inner{client.right - client.left, client.bottom - client.top};
  Point position{outer.left, outer.top};
  // The browser knows nothing of our minimum: hold the window to it after the fact.
  Size min_physical{static_cast<int>(std::lround(min_logical_.width * scale)),
                    static_cast<int>(std::lround(min_logical_.height * scale))};
  if (!::IsIconic(hwnd_) && !::IsZoomed(hwnd_) && inner.width > 0 &&
      (inner.width < min_physical.width || inner.height < min_physical.height)) {
    (void)set_size(Size{std::max(static_cast<int>(std::lround(inner.width / scale)), min_logical_.width),
                        std::max(static_cast<int>(std::lround(inner.height / scale)), min_logical_.height)});
    return;
  }
  if (scale != last_scale_ && last_scale_ != 0 && events_) {
    events_("window:scale-changed", Json{{"scale_factor", scale}, {"size", size_json(inner)}});
  }
  if ((inner.width != last_inner_.width || inner.height != last_inner_.height) && events_ && !::IsIconic(hwnd_)) {
    events_("window:resized", size_json(inner));
  }
  if ((position.x != last_position_.x || position.y != last_position_.y) && events_) {
    events_("window:moved", Json{{"x", position.x}, {"y", position.y}});
  }
  last_scale_ = scale;
  last_inner_ = inner;
  last_position_ = position;
}

void BrowserWindow::centre() {
  HMONITOR monitor = ::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT r{};
  if (!::GetMonitorInfoW(monitor, &info) || !::GetWindowRect(hwnd_, &r)) return;
  int w = r.right - r.left, h = r.bottom - r.top;
  const RECT& work = info.rcWork;
  int x = work.left + std::max(0L, (work.right - work.left - w) / 2);
  int y = work.top + std::max(0L, (work.bottom - work.top - h) / 2);
  ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Result<HWND> BrowserWindow::window() const {
  if (!hwnd_ || !::IsWindow(hwnd_)) return err("窗口不存在");
  return hwnd_;
}

Result<void> BrowserWindow::minimize() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  ::ShowWindow(*w, SW_MINIMIZE);
  return ok();
}

Result<void> BrowserWindow::maximize() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  ::ShowWindow(*w, SW_MAXIMIZE);
  return ok();
}

Result<void> BrowserWindow::unmaximize() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  ::ShowWindow(*w, SW_RESTORE);
  return ok();
}

Result<void> BrowserWindow::close() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  return checked(::PostMessageW(*w, WM_CLOSE, 0, 0), "PostMessageW");
}

Result<void> BrowserWindow::start_dragging() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  // The button is still down: the system's move loop takes over from here.
  constexpr WPARAM k_move_by_caption = SC_MOVE | HTCAPTION;
  return checked(::PostMessageW(*w, WM_SYSCOMMAND, k_move_by_caption, 0), "PostMessageW");
}

Result<bool> BrowserWindow::is_maximized() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  return ::IsZoomed(*w) != FALSE;
}

Result<double> BrowserWindow::scale_factor() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  UINT dpi = ::GetDpiForWindow(*w);
  return dpi ? dpi / 96.0 : 1.0;
}

Result<Size> BrowserWindow::inner_size() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  RECT r{};
  if (!::GetClientRect(*w, &r)) return err("GetClientRect: " + platform::last_error_text());
  return Size{r.right - r.left, r.bottom - r.top};
}

Result<Size> BrowserWindow::outer_size() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  RECT r{};
  if (!::GetWindowRect(*w, &r)) return err("GetWindowRect: " + platform::last_error_text());
  return Size{r.right - r.left, r.bottom - r.top};
}

Result<Point> BrowserWindow::outer_position() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  RECT r{};
  if (!::GetWindowRect(*w, &r)) return err("GetWindowRect: " + platform::last_error_text());
  return Point{r.left, r.top};
}

Result<std::optional<Monitor>> BrowserWindow::current_monitor() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  HMONITOR monitor = ::MonitorFromWindow(*w, MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !::GetMonitorInfoW(monitor, &info)) return std::optional<Monitor>{};
  auto scale = scale_factor();
  Monitor m;
  m.position = {info.rcMonitor.left, info.rcMonitor.top};
  m.size = {info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
  m.work_position = {info.rcWork.left, info.rcWork.top};
  m.work_size = {info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top};
  m.scale_factor = scale ? *scale : 1.0;
  return std::optional<Monitor>{m};
}

Result<void> BrowserWindow::set_size(Size logical) {
  auto w = window();
  if (!w) return std::move(w).take_error();
  double scale = ::GetDpiForWindow(*w) / 96.0;
  if (scale <= 0) scale = 1.0;
  logical.width = std::max(logical.width, min_logical_.width);
  logical.height = std::max(logical.height, min_logical_.height);
  RECT client{}, outer{};
  ::GetClientRect(*w, &client);
  ::GetWindowRect(*w, &outer);
  int frame_w = (outer.right - outer.left) - (client.right - client.left);
  int frame_h = (outer.bottom - outer.top) - (client.bottom - client.top);
  int width = static_cast<int>(std::lround(logical.width * scale)) + frame_w;
  int height = static_cast<int>(std::lround(logical.height * scale)) + frame_h;
  return checked(::SetWindowPos(*w, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE),
                 "SetWindowPos");
}

Result<void> BrowserWindow::set_min_size(Size logical) {
  min_logical_ = logical;
  notice_geometry();
  return ok();
}

Result<void> BrowserWindow::set_position(Point physical) {
  auto w = window();
  if (!w) return std::move(w).take_error();
  return checked(::SetWindowPos(*w, nullptr, physical.x, physical.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE),
                 "SetWindowPos");
}

Result<bool> BrowserWindow::always_on_top() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  return (::GetWindowLongPtrW(*w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

Result<void> BrowserWindow::set_always_on_top(bool on) {
  auto w = window();
  if (!w) return std::move(w).take_error();
  return checked(
      ::SetWindowPos(*w, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE),
      "SetWindowPos");
}

Result<void> BrowserWindow::focus() {
  auto w = window();
  if (!w) return std::move(w).take_error();
  if (::IsIconic(*w)) ::ShowWindow(*w, SW_RESTORE);
  return checked(::SetForegroundWindow(*w), "SetForegroundWindow");
}

}  // namespace marsolin::shell
