#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <fstream>
#include <future>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "core/string_bounds.h"
#include "ipc/app_handle.h"
#include "ipc/call.h"
#include "ipc/dispatcher.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shell/browser_window.h"
#include "shell/dialogs.h"
#include "shell/main_loop.h"
#include "shell/port_choice.h"
#include "shell/window.h"
#include "support/scratch.h"
#include "support/stand_in.h"
#include "support/test_admin_home.h"

namespace marsolin::shell {
namespace {

// The loop is woken only when it sleeps: a job posted just as it goes to
// sleep must still run. The poster waits for each job, so the loop goes idle
// between them and meets each post at a different moment.
TEST(MainLoop, AJobPostedAsTheLoopGoesToSleepRuns) {
  MainLoop loop;
  std::thread main([&] { loop.run(); });
  constexpr int k_jobs = 5000;
  int ran = 0;
  for (int j = 0; j < k_jobs; ++j) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(loop.post([done] { *done = true; }));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!*done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!*done) break;
    ++ran;
  }
  loop.quit(0);
  main.join();
  EXPECT_EQ(ran, k_jobs) << "a job waited with the loop asleep";
}

// A browser the user names under HKCU would run with our rights when elevated.
TEST(AppBrowser, ElevatedTheUsersAppPathsEntryIsIgnored) {
  test_support::ScratchFolder fx(L"app_browser");
  const auto planted = fx / L"msedge.exe";
  std::ofstream(planted) << "not a browser";
  const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
  bool made_here = false;
  {
    auto existing = platform::RegKey::open(HKEY_CURRENT_USER, key, KEY_READ);
    ASSERT_FALSE(existing) << "the prefix already has a user entry for the browser";
    auto entry = platform::RegKey::create(HKEY_CURRENT_USER, key);
    // GCC 12 sizes the empty value name's copy wrongly.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    ASSERT_TRUE(entry && entry->write_string(L"", planted.native()));
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
    made_here = true;
  }
  std::shared_ptr<void> cleanup(nullptr, [&](void*) {
    if (made_here) (void)platform::delete_key_tree(HKEY_CURRENT_USER, key);
  });
  EXPECT_EQ(find_app_browser(false), planted);
  EXPECT_NE(find_app_browser(true), planted);
}

// A test's home that says which of its folders were asked to be closed to
// everyone but administrators (Wine keeps no list to read back).
class SealRecordingHome final : public platform::AdminHome {
 public:
  SealRecordingHome(std::filesystem::path parent, std::vector<std::wstring> levels)
      : AdminHome(std::move(parent), std::move(levels)) {}
  mutable std::vector<std::wstring> sealed;

 private:
  Result<void> make_level(const std::filesystem::path& level) const override {
    std::error_code failed;
    std::filesystem::create_directory(level, failed);
    if (failed) return err(failed.message());
    return platform::real_folder_refusal(level);
  }
  Result<void> make_sealed_level(const std::filesystem::path& level) const override {
    sealed.push_back(level.filename().native());
    return make_level(level);
  }
};

// Elevated, the browser runs with our token: nothing the user could plant in
// their own profile folder (extensions, a profile of their making) runs beside
// it, and its profile (whose history may hold the launch code) is closed to
// every other account, reading included.
TEST(AppBrowser, ElevatedItStartsOnTheAdminOnlyProfileWithExtensionsOff) {
  test_support::StandInTools tools(L"app_browser_profile");
  // It records how it was started and ends without a window.
  const auto browser = tools.install(L"msedge.exe", "record calls.txt\nexit 0\n");
  const SealRecordingHome home(tools.file(L"x").parent_path(), {L"home"});
  const app::AppContext context;
  for (bool elevated : {false, true}) {
    auto profile = browser_profile(context, std::nullopt, elevated, home);
    ASSERT_TRUE(profile) << profile.error();
    BrowserWindow window(nullptr, nullptr);
    EXPECT_EQ(window.open(browser, "http://127.0.0.1:1/", *profile, {860, 720}, {820, 690}).error(),
              "浏览器窗口未能打开");
  }
  std::vector<std::vector<std::string>> starts;
  std::istringstream lines(tools.read(L"calls.txt"));
  for (std::string line; std::getline(lines, line);)
    starts.push_back(Json::parse(line)["args"].get<std::vector<std::string>>());
  ASSERT_EQ(starts.size(), 2u);
  auto has = [](const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
  };
  auto local = platform::local_app_data();
  ASSERT_TRUE(local);
  EXPECT_TRUE(has(starts[0], "--user-data-dir=" + platform::to_utf8((*local / L"com.internal.corvalde").native())));
  EXPECT_FALSE(has(starts[0], "--disable-extensions"));
  EXPECT_TRUE(has(starts[1], "--user-data-dir=" + platform::to_utf8((tools.file(L"home") / L"browser").native())))
      << Json(starts[1]).dump();
  EXPECT_TRUE(has(starts[1], "--disable-extensions")) << Json(starts[1]).dump();
  EXPECT_EQ(home.sealed, std::vector<std::wstring>{L"browser"});
}

TEST(StablePort, KeepsThePreferredPortUnlessSomethingElseHoldsIt) {
  struct Case {
    const char* what;
    std::set<int> taken;    // ports bind() refuses
    bool other_copy;        // another copy of the program held the port
    bool freed_after_wait;  // ... and ended while we waited
    int expected;
  } cases[] = {
      {"free", {}, false, false, 38917},
      {"held by another program", {38917}, false, false, 50001},
      {"held by the copy that is restarting", {38917}, true, true, 38917},
      {"held by a copy that stays", {38917}, true, false, 50001},
  };
  for (const auto& c : cases) {
    auto taken = c.taken;
    int waits = 0;
    PortBinder binder{[&taken](int port) { return !taken.contains(port); }, [] { return 50001; },
                      [&] {
                        ++waits;
                        if (c.freed_after_wait) taken.clear();
                        return c.other_copy;
                      }};
    EXPECT_EQ(bind_stable_port(38917, binder), c.expected) << c.what;
    EXPECT_EQ(waits, c.taken.empty() ? 0 : 1) << c.what;
  }
}

TEST(StablePort, RemembersThePortInItsFile) {
  test_support::ScratchFolder scratch(L"shell-port");
  auto file = scratch.path() / L"config" / L"shell_port";
  EXPECT_FALSE(load_port(file));
  save_port(file, 41234);
  EXPECT_EQ(load_port(file), 41234);
  for (const char* bad : {"", "abc", "80", "70000", "4123x", "-5"}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;
    EXPECT_FALSE(load_port(file)) << bad;
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "41235\r\n";
  EXPECT_EQ(load_port(file), 41235);
}

// Handles open to an object, or 0 when the count cannot be read.
ULONG handles_to(HANDLE object) {
  PUBLIC_OBJECT_BASIC_INFORMATION info{};
  if (!NT_SUCCESS(::NtQueryObject(object, ObjectBasicInformation, &info, sizeof info, nullptr))) return 0;
  return info.HandleCount;
}

TEST(PreviousCopy, ALaterCopyWaitsUntilTheServingOneEnds) {
  std::promise<void> marked, end;
  std::atomic<bool> serving_ended{false};
  std::thread serving([&] {
    EXPECT_FALSE(wait_for_previous_copy(0));  // the first copy finds nobody
    marked.set_value();
    end.get_future().wait();
    serving_ended = true;
  });  // ending the thread leaves the mark abandoned, as an ended process does
  marked.get_future().wait();
  // The mark by the name the copies give it: the serving copy's handle and this one.
  HANDLE mark = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, L"Local\\com.internal.corvalde.shell");
  EXPECT_NE(mark, nullptr) << ::GetLastError();
  struct Later {
    bool found = false, after_end = false, owns_mark = false;
  };
  auto later = std::async(std::launch::async, [&] {
    Later l;
    l.found = wait_for_previous_copy(60000);
    l.after_end = serving_ended.load();
    // A copy that waited holds the mark now; one that gave up does not.
    l.owns_mark = mark && ::ReleaseMutex(mark);
    return l;
  });
  // The serving copy ends only once the later one is seen blocked: it has
  // opened the mark and not come back.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (mark && handles_to(mark) < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(mark ? handles_to(mark) : 0, 3u) << "the later copy never opened the mark";
  EXPECT_EQ(later.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the later copy did not wait";
  end.set_value();
  serving.join();
  auto l = later.get();
  EXPECT_TRUE(l.found);
  EXPECT_TRUE(l.after_end);
  EXPECT_TRUE(l.owns_mark);
  if (mark) ::CloseHandle(mark);
}

class CannedDialogs final : public Dialogs {
 public:
  std::optional<std::string> folder;
  std::vector<std::string> items;
  std::vector<std::string> calls;
  std::function<void()> while_open;

  Result<std::optional<std::string>> pick_folder(const std::string& title) override {
    calls.push_back("folder:" + title);
    if (while_open) while_open();
    return folder;
  }
  Result<std::vector<std::string>> pick_files(const std::string& title) override {
    calls.push_back("files:" + title);
    return items;
  }
  Result<std::vector<std::string>> pick_folders(const std::string& title) override {
    calls.push_back("folders:" + title);
    return items;
  }
  Result<std::optional<std::string>> save_file(const SaveFileRequest& request) override {
    calls.push_back("save:" + request.title + "|" + request.file_name + "|" + request.filter_name + "|" +
                    request.extension);
    return folder;
  }
};

// The shell's handle as far as the pickers go.
class PickerApp final : public ipc::AppHandle {
 public:
  explicit PickerApp(ipc::Pickers& pickers) : pickers_(pickers) {}
  void emit(std::string_view, const Json&) override {}
  ipc::Pickers* pickers() override { return &pickers_; }

 private:
  ipc::Pickers& pickers_;
};

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = std::thread([this] { (void)loop_.run(); });
    pickers_.use_window(&window_);
  }
  void TearDown() override {
    pickers_.use_window(nullptr);
    loop_.quit(0);
    main_.join();
  }
  // Reads the window's state on the main thread, as the shell would.
  bool on_top() {
    std::promise<bool> p;
    loop_.post([&] { p.set_value(*window_.always_on_top()); });
    return p.get_future().get();
  }

  CannedDialogs dialogs_;
  MainLoop loop_;
  MainWindowPickers pickers_{dialogs_, loop_};
  std::shared_ptr<PickerApp> app_ = std::make_shared<PickerApp>(pickers_);
  VirtualWindow window_{{}, {}};
  std::thread main_;
};

TEST_F(PickerTest, FolderCommandAnswersTheChoiceOrNullAndRestoresOnTop) {
  (void)window_.set_always_on_top(true);
  bool on_top_while_open = true;
  dialogs_.while_open = [&] { on_top_while_open = on_top(); };
  dialogs_.folder = "D:\\数据";
  auto chosen = ipc::testing::call(ipc::command_table(), "pick_folder_dialog", Json::object(), app_);
  ASSERT_TRUE(chosen.reply && chosen.reply->ok) << ipc::testing::error_of(chosen);
  EXPECT_EQ(chosen.reply->value, Json("D:\\数据"));
  EXPECT_FALSE(on_top_while_open);
  EXPECT_TRUE(on_top());

  dialogs_.folder.reset();
  auto cancelled = ipc::testing::call(ipc::command_table(), "pick_folder_dialog", Json::object(), app_);
  ASSERT_TRUE(cancelled.reply && cancelled.reply->ok);
  EXPECT_TRUE(cancelled.reply->value.is_null());
  EXPECT_EQ(dialogs_.calls, (std::vector<std::string>{"folder:选择数据存储目录", "folder:选择数据存储目录"}));
}

TEST_F(PickerTest, PathPickerLeavesAWindowThatWasNotOnTopAsItWas) {
  dialogs_.items = {"C:\\a.txt", "C:\\b.txt"};
  auto files = pickers_.pick_paths(false, "选择要粉碎的文件");
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, dialogs_.items);
  auto folders = pickers_.pick_paths(true, "选择要粉碎的文件");
  ASSERT_TRUE(folders);
  EXPECT_EQ(dialogs_.calls, (std::vector<std::string>{"files:选择要粉碎的文件", "folders:选择要粉碎的文件"}));
  EXPECT_FALSE(on_top());
}

std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PickerTest, GrowthReportIsSavedUnderTheConfirmedNameOrAnHtmlOneThatIsNew) {
  test_support::ScratchFolder scratch(L"growth-report");
  auto at = [&](const wchar_t* name) { return scratch.path() / name; };
  auto text = [](const std::filesystem::path& p) { return platform::to_utf8(p.native()); };
  auto save = [&](std::optional<std::filesystem::path> chosen, const std::string& content) {
    dialogs_.folder = chosen ? std::optional<std::string>(text(*chosen)) : std::nullopt;
    Json args{{"content", content}, {"defaultFileName", "磁盘变化.html"}, {"dialogTitle", "导出报告"}};
    auto answer = ipc::testing::call(ipc::command_table(), "save_disk_growth_html", args, app_);
    EXPECT_TRUE(answer.reply);
    return answer.reply ? Json{{answer.reply->ok ? "ok" : "err", answer.reply->value}} : Json();
  };
  struct Case {
    const wchar_t* chosen;
    const wchar_t* written;
  };
  const Case cases[] = {
      {L"report.htm", L"report.html"},
      {L"kept.HTML", L"kept.HTML"},
      {L"bare", L"bare.html"},
      {L"notes.txt", L"notes.html"},
  };
  for (const auto& c : cases) {
    Json answer = save(at(c.chosen), "<html>报告</html>");
    EXPECT_EQ(answer, (Json{{"ok", text(at(c.written))}})) << text(at(c.chosen));
    EXPECT_EQ(bytes_of(at(c.written)), "<html>报告</html>");
  }
  EXPECT_FALSE(std::filesystem::exists(at(L"report.htm")));
  EXPECT_EQ(dialogs_.calls.front(), "save:导出报告|磁盘变化.html|HTML 文件|html");

  // The confirmed name is replaced; a name the extension fix made up is not.
  EXPECT_TRUE(save(at(L"kept.HTML"), "second").contains("ok"));
  EXPECT_EQ(bytes_of(at(L"kept.HTML")), "second");
  Json refused = save(at(L"report.htm"), "third");
  ASSERT_TRUE(refused.contains("err")) << refused.dump();
  EXPECT_TRUE(
      refused["err"].get<std::string>().starts_with("写入磁盘空间变化 HTML 失败（" + text(at(L"report.html")) + "）："))
      << refused.dump();
  EXPECT_EQ(bytes_of(at(L"report.html")), "<html>报告</html>");

  std::size_t opened = dialogs_.calls.size();
  EXPECT_EQ(save(std::nullopt, "<p>x</p>"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(dialogs_.calls.size(), opened + 1);
  EXPECT_EQ(save(at(L"empty.html"), ""), (Json{{"err", "导出的 HTML 内容为空"}}));
  EXPECT_EQ(dialogs_.calls.size(), opened + 1);  // refused before the dialog
  EXPECT_FALSE(std::filesystem::exists(at(L"empty.html")));
}

}  // namespace
}  // namespace marsolin::shell
