// Starting uninstallers, telling when a program is gone and forgetting
// stale registrations: through the real registry and processes, and through
// doubles where Wine cannot refuse (elevation, access to HKLM).
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/json.h"
#include "core/string_bounds.h"
#include "installed_apps/uninstall.h"
#include "ipc/call.h"
#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"
#include "reg_fixture.h"
#include "support/fake_facts.h"
#include "support/scratch.h"
#include "support/stand_in.h"

namespace marsolin::installed_apps {
namespace {

using testing::RegFile;
using testing::test_id;
namespace fs = std::filesystem;

std::wstring w(std::string_view s) { return platform::to_wide(s); }
std::string u(const fs::path& p) { return platform::to_utf8(p.native()); }

// The real process starts and shell, with what a test decides on top.
class ScriptedFacts final : public platform::SystemFacts {
 public:
  std::optional<unsigned long> start_code;  // the direct start fails with it
  platform::ShellExecuteOutcome shell_outcome{42, 0};
  bool real_shell = false;  // the shell really starts what it is given (Wine's "runas" just runs it)
  fs::path exe = platform::real_system_facts().executable_path().value();
  struct Start {
    fs::path program;
    std::wstring line;
  };
  std::vector<Start> starts;
  std::vector<std::pair<fs::path, std::wstring>> shell_calls;

  Result<bool> is_admin_member() override { return true; }
  bool elevated = true;
  bool is_elevated() override { return elevated; }
  Result<fs::path> executable_path() override { return exe; }
  std::vector<std::wstring> arguments() override { return {}; }
  platform::ShellExecuteOutcome shell_execute(const std::wstring& verb, const fs::path& file,
                                              const std::wstring& parameters, const fs::path& directory) override {
    EXPECT_EQ(verb, L"runas");
    shell_calls.emplace_back(file, parameters);
    if (real_shell) return platform::real_system_facts().shell_execute(verb, file, parameters, directory);
    return shell_outcome;
  }
  Result<void> start_process(const fs::path& program, const std::wstring& line, unsigned long flags,
                             unsigned long* code) override {
    starts.push_back({program, line});
    if (start_code) {
      if (code) *code = *start_code;
      return err(platform::os_error_text(*start_code));
    }
    return SystemFacts::start_process(program, line, flags, code);
  }
};

// The real registry, but HKLM refuses to be opened for deletion, or the
// deletion itself answers a code of the test's choice.
class RefusingRegistry final : public UninstallRegistry {
 public:
  bool refuse_hklm_delete_access = false;
  std::optional<LSTATUS> delete_code;
  Result<platform::RegKey> open_location(const UninstallLocation& where, REGSAM access, LSTATUS* status) override {
    if (refuse_hklm_delete_access && where.root == HKEY_LOCAL_MACHINE && (access & DELETE)) {
      if (status) *status = ERROR_ACCESS_DENIED;
      return err(platform::os_error_text(ERROR_ACCESS_DENIED));
    }
    return UninstallRegistry::open_location(where, access, status);
  }
  LSTATUS delete_program(const platform::RegKey& location, const std::wstring& id) override {
    return delete_code ? *delete_code : UninstallRegistry::delete_program(location, id);
  }
  bool refuse_backup = false;
  Result<fs::path> back_up_program(const UninstallLocation& where, const std::wstring& id,
                                   const fs::path& folder) override {
    if (refuse_backup) return err("磁盘已满");
    return UninstallRegistry::back_up_program(where, id, folder);
  }
};

// A copy of the stand-in that records the arguments it was started with.
fs::path recording_program(const fs::path& path, const std::string& record) {
  fs::create_directories(path.parent_path());
  EXPECT_TRUE(::CopyFileW(test_support::stand_in_program().c_str(), path.c_str(), FALSE));
  auto script = path;
  script.replace_extension(L".stand-in");
  std::ofstream(script, std::ios::binary) << "record " << record << "\n";
  return path;
}

// The recorded argument lists, waiting up to 30 s for the first.
std::vector<Json> wait_for_records(const fs::path& file) {
  for (int i = 0; i < 300; ++i) {
    auto text = platform::read_file(file);
    if (text && !text->empty() && text->back() == '\n') {
      std::vector<Json> out;
      std::size_t at = 0;
      while (at < text->size()) {
        auto end = text->find('\n', at);
        out.push_back(Json::parse(text->substr(at, end - at)));
        at = end + 1;
      }
      return out;
    }
    ::Sleep(100);
  }
  return {};
}

bool key_exists(HKEY root, const wchar_t* location, const std::string& id) {
  return static_cast<bool>(platform::RegKey::open(root, std::wstring(location) + L"\\" + w(id)));
}

class Uninstall : public ::testing::Test {
 protected:
  void TearDown() override { testing::remove_test_keys(); }
  test_support::ScratchFolder scratch_{L"uninstall"};
};

TEST_F(Uninstall, StartRefusalsInStepOrder) {
  ScriptedFacts facts;
  struct Case {
    UninstallEntry entry;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"Microsoft Visual C++ 2015-2022 Redistributable (x64)", "C:\\Gone\\vc.exe", true},
       "Microsoft Visual C++ 2015-2022 Redistributable (x64) 是运行库或驱动，卸载它会影响其他程序"},
      {{"Blank", "   ", false}, "这个程序没有登记卸载命令"},
      {{"Gone", "C:\\Gone\\unins000.exe /SILENT", false},
       "找不到卸载程序：C:\\Gone\\unins000."
       "exe\n\n这个软件可能已经被手动删除了，只留下注册表记录。可以在「应用和功能」里直接"
       "从列表移除这条。"},
  };
  for (const auto& c : cases) {
    auto r = start_uninstall(facts, {}, c.entry);
    ASSERT_FALSE(r) << c.entry.display_name;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(facts.starts.empty());
  auto missing = find_uninstall_entry(real_uninstall_registry(), test_id("never-registered"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "找不到这个程序的卸载入口，可能已经被卸载");
}

TEST_F(Uninstall, TheStartedUninstallerReadsBackItsArguments) {
  auto program = recording_program(scratch_.path() / L"My Tools" / L"unins000.exe", "args.jsonl");
  ScriptedFacts facts;
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  UninstallEntry entry{"Recorder", "\"" + u(program) + "\" /S \"C:\\My Apps\\\" /LOG=x.txt", false};
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  auto started = start_uninstall(facts, {}, entry);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "已启动 Recorder 的卸载程序，请在弹出的窗口里完成卸载");
  auto records = wait_for_records(scratch_.path() / L"My Tools" / L"args.jsonl");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["args"], Json({"/S", "C:\\My Apps\\", "/LOG=x.txt"}));

  // Quoting itself: what a split can never produce still reads back.
  auto direct = program.parent_path() / L"direct.exe";
  recording_program(direct, "direct.jsonl");
  const std::vector<std::string> args = {"say \"hi\"", "tab\there", "ends\\", "a\\\\\"b", "plain"};
  ASSERT_TRUE(launch_uninstaller(facts, {}, u(direct), args));
  records = wait_for_records(program.parent_path() / L"direct.jsonl");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["args"], Json(args));
}

TEST_F(Uninstall, AccessDeniedAndElevationRequiredGoThroughRunasOnly) {
  const std::string program = "C:\\Program Files\\App\\unins000.exe";
  const std::vector<std::string> args = {"/S", "C:\\My Apps"};
  struct Case {
    unsigned long start_code;
    platform::ShellExecuteOutcome shell;
    std::size_t shell_calls;
    std::string error;  // empty: started
  };
  const std::vector<Case> cases = {
      {5, {42, 0}, 1, ""},
      {5, {5, 1223}, 1, "已取消管理员权限请求，卸载没有执行"},
      {5, {5, 1155}, 1, "提权启动卸载程序失败（错误码 1155）"},
      {740, {42, 0}, 1, ""},
      {740, {5, 1223}, 1, "已取消管理员权限请求，卸载没有执行"},
      {2, {42, 0}, 0, "启动卸载程序失败：" + platform::os_error_text(2) + "（程序：" + program + "）"},
  };
  for (const auto& c : cases) {
    ScriptedFacts facts;
    facts.start_code = c.start_code;
    facts.shell_outcome = c.shell;
    auto r = launch_uninstaller(facts, {}, program, args);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.start_code;
    ASSERT_EQ(facts.starts.size(), 1u);
    EXPECT_EQ(facts.starts[0].program, fs::path(w(program)));
    EXPECT_EQ(facts.starts[0].line, L"\"" + w(program) + L"\" /S \"C:\\My Apps\"");
    ASSERT_EQ(facts.shell_calls.size(), c.shell_calls) << c.start_code;
    if (c.shell_calls) {
      EXPECT_EQ(facts.shell_calls[0].first, fs::path(w(program)));
      EXPECT_EQ(facts.shell_calls[0].second, L"/S \"C:\\My Apps\"");
    }
  }
}

// Wine runs every program elevated, so the refusal a manifest asking for
// administrator rights meets (740) comes from the double; the registration,
// the command and the shell's start of the uninstaller are real.
TEST_F(Uninstall, AnUninstallerThatNeedsAdministratorRightsStartsThroughRunas) {
  auto program = recording_program(scratch_.path() / L"Admin Tools" / L"unins000.exe", "runas.jsonl");
  auto id = test_id("needs-admin");
  RegFile reg;
  reg.key(std::wstring(L"HKEY_LOCAL_MACHINE\\") + testing::k_hklm_uninstall + L"\\" + w(id))
      .text(L"DisplayName", L"Needs Admin")
      .text(L"UninstallString", L"\"" + program.native() + L"\" /S");
  ASSERT_EQ(reg.import(scratch_.path() / L"admin.reg"), 0);
  ScriptedFacts facts;
  facts.start_code = 740;
  facts.real_shell = true;
  auto app = std::make_shared<test_support::FactsApp>(facts);

  auto answer = ipc::testing::call(ipc::command_table(), "run_uninstall", {{"appId", id}}, app);
  ASSERT_TRUE(answer.reply && answer.reply->ok) << ipc::testing::error_of(answer);
  EXPECT_EQ(answer.reply->value, "已启动 Needs Admin 的卸载程序，请在弹出的窗口里完成卸载");
  ASSERT_EQ(facts.starts.size(), 1u);
  ASSERT_EQ(facts.shell_calls.size(), 1u);
  auto records = wait_for_records(program.parent_path() / L"runas.jsonl");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["args"], Json({"/S"}));
}

// A per-user entry is one any program of the user can write: an elevated
// program starts it only as the desktop's user, never with its own token.
TEST_F(Uninstall, APerUserEntryOfAnElevatedProgramStartsAsTheDesktopUser) {
  const std::string program = "C:\\Windows\\System32\\cmd.exe";
  struct Case {
    bool per_user, elevated;
    std::optional<std::string> user_start_fails;
    std::size_t direct, as_user;
    std::string error;
  };
  const std::vector<Case> cases = {
      {true, true, std::nullopt, 0, 1, ""},
      {true, true, "拒绝访问", 0, 1, "无法以当前用户身份启动卸载程序：拒绝访问"},
      {true, false, std::nullopt, 1, 0, ""},
      {false, true, std::nullopt, 1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.per_user) + std::to_string(c.elevated));
    ScriptedFacts facts;
    facts.elevated = c.elevated;
    facts.start_code = 5;  // a direct start would go on to runas: neither may happen for the user's entry
    facts.shell_outcome = {5, 1223};
    std::vector<std::pair<fs::path, std::wstring>> user_starts;
    auto as_user = [&](const fs::path& p, const std::wstring& line) -> Result<void> {
      user_starts.emplace_back(p, line);
      if (c.user_start_fails) return err(*c.user_start_fails);
      return ok();
    };
    UninstallEntry entry{"App", "\"" + program + "\" /c exit", false, c.per_user};
    auto r = start_uninstall(facts, {}, entry, as_user);
    EXPECT_EQ(uninstaller_start_for(entry, c.elevated) == UninstallerStart::as_desktop_user, c.as_user == 1);
    EXPECT_EQ(facts.starts.size(), c.direct);
    ASSERT_EQ(user_starts.size(), c.as_user);
    if (c.as_user) {
      EXPECT_TRUE(facts.shell_calls.empty());
      EXPECT_EQ(user_starts[0].first, fs::path(w(program)));
      EXPECT_EQ(user_starts[0].second, L"\"" + w(program) + L"\" /c exit");
      EXPECT_EQ(r ? std::string() : r.error(), c.error);
    }
  }
}

// The real start through the shell's token, as far as Wine goes: it starts
// the uninstaller or refuses, and never falls back to a start of our own.
TEST_F(Uninstall, TheDesktopUserStartNeverFallsBackToOurToken) {
  auto program = recording_program(scratch_.path() / L"User Tools" / L"unins000.exe", "user.jsonl");
  ScriptedFacts facts;
  std::string command = u(program);
  command.insert(command.begin(), '"');
  command += "\" /S";
  UninstallEntry entry{"Recorder", command, false, true};
  auto started = start_uninstall(facts, {}, entry);
  EXPECT_TRUE(facts.starts.empty());
  EXPECT_TRUE(facts.shell_calls.empty());
  if (started) {
    auto records = wait_for_records(scratch_.path() / L"User Tools" / L"user.jsonl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["args"], Json({"/S"}));
  } else {
    EXPECT_TRUE(started.error().starts_with("无法以当前用户身份启动卸载程序：")) << started.error();
  }
}

TEST_F(Uninstall, APlantedMsiexecNeverRuns) {
  auto app = scratch_.path() / L"app";
  auto work = scratch_.path() / L"work";
  recording_program(app / L"msiexec.exe", "planted.jsonl");
  recording_program(work / L"msiexec.exe", "planted.jsonl");
  recording_program(work / L"MsiExec", "planted.jsonl");
  ScriptedFacts facts;
  facts.exe = app / L"marsolin.exe";
  auto system = platform::system_tool(L"msiexec.exe").value();
  auto tools = scratch_.path() / L"tools";
  auto user_tools = scratch_.path() / L"user tools";
  test_support::ScopedVariable path(L"PATH", L".;" + app.native() + L";" + work.native() + L";" + work.native() +
                                                 L"\\;" + system.parent_path().native() + L";" + tools.native());
  test_support::ScopedUserVariable user_path(L"Path", user_tools.native());
  ASSERT_TRUE(user_path.written());
  testing::WorkingDirectory cwd(work);

  auto folders = uninstaller_search_folders(facts);
  // The system's folders, then the machine's PATH as the system expands it.
  wchar_t windows[MAX_PATH];
  UINT windows_length = ::GetWindowsDirectoryW(windows, MAX_PATH);
  std::vector<std::string> expected = {platform::lower_full(u(system.parent_path())),
                                       platform::lower_full(u(std::wstring(windows, windows_length)))};
  const std::wstring machine = test_support::machine_path();
  for (std::size_t at = 0; at <= machine.size();) {
    std::size_t cut = std::min(machine.find(L';', at), machine.size());
    fs::path part(machine.substr(at, cut - at));
    if (part.is_absolute()) expected.push_back(platform::lower_full(u(part)));
    at = cut + 1;
  }
  std::vector<std::string> searched;
  for (const auto& f : folders) searched.push_back(platform::lower_full(u(f)));
  EXPECT_EQ(searched, expected);
  auto found = find_bare_program("MsiExec.exe", folders);
  ASSERT_TRUE(found);
  EXPECT_EQ(platform::lower_full(found->native()), platform::lower_full(system.native()));
  EXPECT_EQ(platform::lower_full(find_bare_program("msiexec", folders)->native()),
            platform::lower_full(system.native()));
  EXPECT_FALSE(find_bare_program("marsolin-no-such-tool.exe", folders));
  // A name only our PATH or HKCU's knows is found nowhere: elevated, both are the user's.
  for (const auto& planted : {app, work, tools, user_tools}) {
    recording_program(planted / L"marsolin-remover.exe", "planted.jsonl");
  }
  EXPECT_FALSE(find_bare_program("marsolin-remover.exe", folders));

  // The real start: the system's msiexec runs (and finds no such product).
  UninstallEntry entry{"Bogus", "MsiExec.exe /X{00000000-0000-0000-0000-000000000000} /qn", false};
  ASSERT_TRUE(start_uninstall(facts, folders, entry));
  ASSERT_EQ(facts.starts.size(), 1u);
  EXPECT_EQ(platform::lower_full(facts.starts[0].program.native()), platform::lower_full(system.native()));
  ::Sleep(3000);
  for (const auto& planted : {app, work, tools, user_tools}) {
    EXPECT_FALSE(platform::path_exists(planted / L"planted.jsonl")) << u(planted);
  }
}

TEST_F(Uninstall, StaleEntriesAndRefusedDeletions) {
  auto kept = scratch_.path() / L"kept";
  fs::create_directories(kept);
  const auto* L = testing::k_hklm_uninstall;
  auto both = test_id("stale-both");
  RegFile reg;
  for (const wchar_t* root : {L"HKEY_LOCAL_MACHINE", L"HKEY_CURRENT_USER"}) {
    reg.key(std::wstring(root) + L"\\" + L + L"\\" + w(both))
        .text(L"DisplayName", L"Stale Both")
        .text(L"InstallLocation", L"C:\\MarsolinGone\\app")
        .text(L"UninstallString", L"C:\\MarsolinGone\\app\\u.exe");
  }
  reg.key(std::wstring(L"HKEY_LOCAL_MACHINE\\") + L + L"\\" + w(test_id("live")))
      .text(L"DisplayName", L"Live")
      .text(L"InstallLocation", kept.native())
      .text(L"UninstallString", L"C:\\MarsolinGone\\u.exe");
  reg.key(std::wstring(L"HKEY_LOCAL_MACHINE\\") + L + L"\\" + w(test_id("msi")))
      .text(L"DisplayName", L"Bare Msi")
      .text(L"InstallLocation", L"")
      .expandable(L"UninstallString", L"MsiExec.exe /X{11111111-2222-3333-4444-555555555555}");
  ASSERT_EQ(reg.import(scratch_.path() / L"stale.reg"), 0);

  const fs::path backups = scratch_.path() / L"reg_backups";
  const std::string present = "这个软件的文件还在，不像是失效记录，没有删除";
  for (const char* live : {"live", "msi"}) {
    EXPECT_FALSE(is_app_removed(real_uninstall_registry(), test_id(live))) << live;
    auto r = remove_stale_entry(real_uninstall_registry(), test_id(live), backups);
    ASSERT_FALSE(r) << live;
    EXPECT_EQ(r.error(), present);
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, L, test_id(live)));
  }

  RefusingRegistry registry;
  // No backup, no deletion.
  registry.refuse_backup = true;
  auto unsaved = remove_stale_entry(registry, both, backups);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error(), "备份注册表记录失败，没有删除：磁盘已满");
  EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, L, both));
  registry.refuse_backup = false;
  registry.delete_code = ERROR_ACCESS_DENIED;
  auto r = remove_stale_entry(registry, both, backups);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "删除注册表记录需要管理员权限，请关闭本程序后右键以管理员身份重新打开再试");
  registry.delete_code = ERROR_KEY_DELETED;
  r = remove_stale_entry(registry, both, backups);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "删除注册表记录失败：" + platform::os_error_text(ERROR_KEY_DELETED));
  EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, L, both));

  // HKLM cannot be opened for deletion: the HKCU registration is the one examined.
  registry.delete_code.reset();
  registry.refuse_hklm_delete_access = true;
  EXPECT_TRUE(is_app_removed(registry, both));
  ASSERT_TRUE(remove_stale_entry(registry, both, backups));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, L, both));
  EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, L, both));
  r = remove_stale_entry(registry, both, backups);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "没有权限访问注册表，无法删除这条记录。请关闭本程序后右键以管理员身份重新打开再试。");

  ASSERT_TRUE(remove_stale_entry(real_uninstall_registry(), both, backups));
  // Each deleted key left a .reg file naming it, readable by reg import.
  int saved = 0;
  for (const auto& file : fs::directory_iterator(backups)) {
    auto text = platform::read_file(file.path());
    ASSERT_TRUE(text);
    ASSERT_GE(text->size(), 2u);
    EXPECT_EQ(text->substr(0, 2), std::string("\xFF\xFE"));  // UTF-16LE, as reg export writes it
    saved += file.path().filename().wstring().starts_with(L"uninstall_" + platform::to_wide(both)) ? 1 : 0;
  }
  EXPECT_GE(saved, 2);
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, L, both));
  // The machine key's backup brings it back with its values.
  {
    auto reg_tool = platform::system_tool(L"reg.exe");
    ASSERT_TRUE(reg_tool);
    bool imported = false;
    for (const auto& file : fs::directory_iterator(backups)) {
      auto text = platform::read_file(file.path());
      ASSERT_TRUE(text);
      std::string machine = "[HKEY_LOCAL_MACHINE\\";
      std::string wide_machine;
      for (char c : machine) wide_machine += {c, '\0'};
      if (text->find(wide_machine) == std::string::npos) continue;
      auto code = platform::run_and_wait(*reg_tool, {L"import", file.path().native()});
      ASSERT_TRUE(code);
      EXPECT_EQ(*code, 0u);
      imported = true;
    }
    ASSERT_TRUE(imported);
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, L, both));
    auto back = platform::RegKey::open(HKEY_LOCAL_MACHINE, std::wstring(L) + L"\\" + w(both), KEY_READ);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->read_string(L"UninstallString"), L"C:\\MarsolinGone\\app\\u.exe");
    ASSERT_TRUE(remove_stale_entry(real_uninstall_registry(), both, backups));
  }
  r = remove_stale_entry(real_uninstall_registry(), both, backups);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "注册表里找不到这条记录，可能已经被其他方式清理过了");
  EXPECT_TRUE(is_app_removed(real_uninstall_registry(), both));
}

TEST_F(Uninstall, AnEmptyOrNestedIdIsFoundNowhere) {
  const auto* L = testing::k_hklm_uninstall;
  auto nested = test_id("outer") + "\\inner";
  RegFile reg;
  reg.key(std::wstring(L"HKEY_LOCAL_MACHINE\\") + L + L"\\" + w(nested))
      .text(L"DisplayName", L"Nested")
      .text(L"UninstallString", L"C:\\MarsolinGone\\u.exe");
  // Values on a location itself, as a careless installer may leave them.
  const std::wstring root_name = L"DisplayName";
  reg.key(std::wstring(L"HKEY_CURRENT_USER\\") + L)
      .text(root_name, L"Root Values")
      .text(L"UninstallString", L"C:\\MarsolinGone\\u.exe");
  ASSERT_EQ(reg.import(scratch_.path() / L"ids.reg"), 0);
  for (const std::string& id : {std::string(), nested}) {
    EXPECT_TRUE(is_app_removed(real_uninstall_registry(), id)) << id;
    auto r = remove_stale_entry(real_uninstall_registry(), id, scratch_.path() / L"reg_backups");
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), "注册表里找不到这条记录，可能已经被其他方式清理过了");
    auto e = find_uninstall_entry(real_uninstall_registry(), id);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), k_entry_not_found);
  }
  EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, L, nested));
  auto location = platform::RegKey::open(HKEY_CURRENT_USER, L, KEY_READ | KEY_WRITE);
  ASSERT_TRUE(location);
  EXPECT_TRUE(location->has_value(root_name));
  (void)location->delete_value(root_name);
  (void)location->delete_value(L"UninstallString");
}

}  // namespace
}  // namespace marsolin::installed_apps
