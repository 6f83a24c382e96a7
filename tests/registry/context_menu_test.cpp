// The context-menu cleaner: its rules as tables, the scan over verbs and
// handlers seeded at the eleven locations of Wine's registry (only the seeded
// names are asserted: Wine has entries of its own), and the deletion with
// backups that Wine's own reg tool writes and imports again.
#include <algorithm>
#include <atomic>
#include <map>

#include <gtest/gtest.h>

#include "core/string_bounds.h"

#include "../ipc/call.h"
#include "ipc/dispatcher.h"
#include "platform/shell_calls.h"
#include "platform/user_sid.h"
#include "reg_fixture.h"
#include "scanner/registry/context_menu_delete.h"
#include "scanner/registry/context_menu_rules.h"
#include "scanner/registry/context_menu_scan.h"
#include "scanner/registry/reg_text.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/scratch.h"
#include "support/services_app.h"
#include "support/stand_in.h"
#include "support/test_admin_home.h"

namespace marsolin::registry {
namespace {

using namespace testing;

// ---- rules -------------------------------------------------------------------

TEST(ContextMenuRules, DeletableLocations) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Software\\Classes\\*\\shell\\X", true},
      {"SOFTWARE\\Classes\\Directory\\Background\\shell\\X y", true},
      {"software\\classes\\libraryfolder\\background\\shell\\x", true},
      {"Software\\Classes\\AllFilesystemObjects\\shellex\\ContextMenuHandlers\\H", true},
      {"Software\\Classes\\Folder\\shellex\\ContextMenuHandlers\\{1}", true},
      {"Software\\Classes\\Drive\\shellex\\ContextMenuHandlers\\H", true},
      {"Software\\Classes\\*\\shell\\X\\command", false},  // deeper
      {"Software\\Classes\\*\\shell\\", false},            // the location itself
      {"Software\\Classes\\*\\shell", false},
      {"Software\\Classes\\txtfile\\shell\\open", false},
      {"Software\\Classes\\Folder\\shell\\X", false},  // not one of the eleven
      {"Software\\Microsoft\\Windows\\CurrentVersion\\Run\\X", false},
      {"Classes\\*\\shell\\X", false},
      {"x\\Software\\Classes\\*\\shell\\X", false},
      {"", false},
      {std::string("Software\\Classes\\*\\shell\\") + '\0' + "x", false},  // a NUL would name the location
  };
  for (const auto& [path, allowed] : cases) EXPECT_EQ(is_deletable_context_menu_path(path), allowed) << path;
}

TEST(ContextMenuRules, BackupNames) {
  EXPECT_EQ(context_menu_backup_name("HKCU", "Software\\Classes\\*\\shell\\X", "20260102_030405", 0),
            "HKCU_Software_Classes_all_shell_X_20260102_030405.reg");
  EXPECT_EQ(context_menu_backup_name("HKLM", "SOFTWARE\\Classes\\*\\shell\\a*", "20260102_030405", 2),
            "HKLM_SOFTWARE_Classes_all_shell_aall_20260102_030405_2.reg");
  EXPECT_EQ(context_menu_backup_name("HKCU", "S\\a<b>c:d\"e/f|g?h\x01i\x7fj k.l", "1", 0),
            "HKCU_S_a_b_c_d_e_f_g_h_i_j k.l_1.reg");
}

TEST(ContextMenuRules, Risks) {
  struct Case {
    bool handler;
    const char* status;
    bool machine;
    const char* level;
    bool is_protected;
  };
  const Case cases[] = {
      {true, "ok", true, "danger", true},        {true, "unknown", false, "danger", true},
      {true, "missing", true, "caution", false}, {true, "missing", false, "safe", false},
      {false, "ok", true, "caution", false},     {false, "unknown", false, "safe", false},
      {false, "missing", false, "safe", false},
  };
  for (const auto& c : cases) {
    auto risk = context_menu_risk(c.handler, c.status, c.machine);
    EXPECT_STREQ(risk.level, c.level) << c.handler << c.status << c.machine;
    EXPECT_EQ(risk.is_system_protected, c.is_protected) << c.handler << c.status << c.machine;
  }
  EXPECT_TRUE(is_handler_subpath("Software\\Classes\\*\\SHELLEX\\ContextMenuHandlers\\x"));
  EXPECT_FALSE(is_handler_subpath("Software\\Classes\\*\\shell\\x"));
}

ContextMenuEntry entry(std::string root, std::string subpath, std::string status, std::string name = "n") {
  ContextMenuEntry e;
  e.reg_root = std::move(root);
  e.reg_subpath = std::move(subpath);
  e.exe_status = std::move(status);
  e.display_name = std::move(name);
  e.id = e.reg_root + "||" + e.reg_subpath;
  return e;
}

std::vector<std::string> ids(const std::vector<ContextMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

TEST(ContextMenuRules, MergeOfTheTwoRoots) {
  auto merged = merge_context_menu_entries({
      entry("HKLM", "SOFTWARE\\Classes\\*\\shell\\both", "ok"),
      entry("HKLM", "SOFTWARE\\Classes\\*\\shell\\lmgone", "missing"),
      entry("HKLM", "SOFTWARE\\Classes\\*\\shell\\bothgone", "missing"),
      entry("HKLM", "SOFTWARE\\Classes\\*\\shell\\cugone", "ok"),
      entry("HKLM", "SOFTWARE\\Classes\\*\\shell\\lmonly", "unknown"),
      entry("HKCU", "Software\\Classes\\*\\shell\\BOTH", "ok"),
      entry("HKCU", "Software\\Classes\\*\\shell\\lmgone", "ok"),
      entry("HKCU", "Software\\Classes\\*\\shell\\bothgone", "missing"),
      entry("HKCU", "Software\\Classes\\*\\shell\\cugone", "missing"),
      entry("HKCU", "Software\\Classes\\*\\shell\\cuonly", "ok"),
  });
  EXPECT_EQ(ids(merged), (std::vector<std::string>{
                             "HKCU||Software\\Classes\\*\\shell\\BOTH",  // the user's, in the first one's place
                             "HKLM||SOFTWARE\\Classes\\*\\shell\\lmgone",
                             "HKLM||SOFTWARE\\Classes\\*\\shell\\bothgone",
                             "HKCU||Software\\Classes\\*\\shell\\cugone",
                             "HKLM||SOFTWARE\\Classes\\*\\shell\\lmonly",
                             "HKCU||Software\\Classes\\*\\shell\\cuonly",
                         }));
}

TEST(ContextMenuRules, SortByStatusThenLowerCaseName) {
  std::vector<ContextMenuEntry> list = {
      entry("HKCU", "1", "unknown", "a"), entry("HKCU", "2", "ok", "B"),      entry("HKCU", "3", "missing", "z"),
      entry("HKCU", "4", "ok", "a"),      entry("HKCU", "5", "missing", "Ä"), entry("HKCU", "6", "ok", "ab"),
      entry("HKCU", "7", "ok", "A"),
  };
  sort_context_menu_entries(list);
  EXPECT_EQ(ids(list),
            (std::vector<std::string>{"HKCU||3", "HKCU||5", "HKCU||4", "HKCU||7", "HKCU||6", "HKCU||2", "HKCU||1"}));
}

// ---- registry fixtures ---------------------------------------------------------

const std::wstring k_user_classes = L"Software\\Classes";
const std::wstring k_machine_classes = L"SOFTWARE\\Classes";

std::wstring pid_text() { return std::to_wstring(::GetCurrentProcessId()); }

std::wstring class_id(int n) {
  wchar_t text[64];
  swprintf(text, 64, L"{6d636d65-%04x-0000-0000-%012lx}", n, static_cast<unsigned long>(::GetCurrentProcessId()));
  return text;
}

// Keys made by a test, removed afterwards.
class Keys {
 public:
  ~Keys() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (void)platform::delete_key_tree(it->first, it->second);
  }
  platform::RegKey make(HKEY root, const std::wstring& path, bool remember = true) {
    auto key = platform::RegKey::create(root, path);
    EXPECT_TRUE(key) << platform::to_utf8(path);
    if (remember) made_.emplace_back(root, path);
    return key ? std::move(*key) : platform::RegKey();
  }
  // A verb or handler key with text values ("" is the default value) and,
  // when given, a command.
  void entry(HKEY root, const std::wstring& path, const std::vector<std::pair<std::wstring, std::wstring>>& values,
             const std::optional<std::wstring>& command = std::nullopt) {
    auto key = make(root, path);
    for (const auto& [name, value] : values) EXPECT_TRUE(key.write_string(name, value));
    if (command) {
      EXPECT_TRUE(make(root, path + L"\\command", false).write_string(L"", *command));
    }
  }
  void server(HKEY root, const std::wstring& classes, const std::wstring& id, const std::wstring& file) {
    auto path = classes + L"\\CLSID\\" + id;
    EXPECT_TRUE(make(root, path).write_string(L"", file));
    EXPECT_TRUE(make(root, path + L"\\InprocServer32", false).write_string(L"", file));
  }
  void forget(HKEY root, const std::wstring& path) { made_.emplace_back(root, path); }

 private:
  std::vector<std::pair<HKEY, std::wstring>> made_;
};

std::string file_text(const std::filesystem::path& file) {
  auto bytes = platform::read_file(file);
  return bytes ? *bytes : "<unreadable>";
}

void touch(const std::filesystem::path& file) { ASSERT_TRUE(platform::write_file(file, "x")); }

// ---- the scan ------------------------------------------------------------------

class ContextMenuScan : public ::testing::Test {
 protected:
  ContextMenuScan() : scratch_(L"context-menu-scan") {
    touch(scratch_ / L"present.exe");
    touch(scratch_ / L"server.dll");
  }
  std::wstring file(const std::wstring& name) const { return (scratch_.path() / name).wstring(); }
  std::wstring verb(const std::wstring& location, const std::wstring& name, bool machine = false) const {
    return (machine ? k_machine_classes : k_user_classes) + L"\\" + location + L"\\" + tag_ + name;
  }
  // The seeded entries of a result, by key name.
  std::vector<ContextMenuEntry> seeded(const ContextMenuScanResult& result) const {
    std::vector<ContextMenuEntry> out;
    auto tag = platform::to_utf8(tag_);
    for (const auto& e : result.entries) {
      if (e.key_name.starts_with(tag) || e.display_name.find(tag) != std::string::npos) out.push_back(e);
    }
    return out;
  }

  test_support::ScratchFolder scratch_;
  std::wstring tag_ = L"mcm" + pid_text() + L"-";
  Keys keys_;
};

TEST_F(ContextMenuScan, VerbsHandlersAndTheirPrograms) {
  const std::wstring present = L"\"" + file(L"present.exe") + L"\" \"%1\"";
  const std::wstring gone = L"\"" + file(L"gone.exe") + L"\" \"%1\"";
  keys_.entry(HKEY_CURRENT_USER, verb(L"*\\shell", L"nocmd"), {{L"Icon", L"x.ico,0"}});
  keys_.entry(HKEY_LOCAL_MACHINE, verb(L"Directory\\shell", L"nocmd-m", true), {});
  keys_.entry(HKEY_CURRENT_USER, verb(L"Drive\\shell", L"ok"), {{L"", L"打开 " + tag_ + L"ok"}}, present);
  keys_.entry(HKEY_CURRENT_USER, verb(L"Directory\\Background\\shell", L"gone"), {}, gone);
  keys_.entry(HKEY_CURRENT_USER, verb(L"*\\shell", L"blank"), {{L"MUIVerb", L"  "}, {L"", L"Default text"}}, present);
  keys_.entry(HKEY_CURRENT_USER, verb(L"LibraryFolder\\Background\\shell", L"indirect"),
              {{L"MUIVerb", L"@%SystemRoot%\\system32\\shell32.dll,-7"}});
  keys_.entry(HKEY_CURRENT_USER, verb(L"Directory\\shell", L"unloadable"),
              {{L"MUIVerb", L" @%SystemRoot%\\system32\\" + tag_ + L"none.dll,-1 "}});
  // Handlers: by default value with the server there, by name with it gone,
  // machine-wide with it gone, and a class nobody registered.
  keys_.server(HKEY_CURRENT_USER, k_user_classes, class_id(1), file(L"server.dll"));
  keys_.server(HKEY_LOCAL_MACHINE, k_machine_classes, class_id(2), file(L"gone.dll"));
  keys_.entry(HKEY_CURRENT_USER, verb(L"*\\shellex\\ContextMenuHandlers", L"h-ok"), {{L"", class_id(1)}});
  auto by_id = k_user_classes + L"\\Directory\\shellex\\ContextMenuHandlers\\" + class_id(2);
  keys_.entry(HKEY_CURRENT_USER, by_id, {});
  keys_.entry(HKEY_LOCAL_MACHINE, verb(L"Folder\\shellex\\ContextMenuHandlers", L"h-gone", true), {{L"", class_id(2)}});
  keys_.entry(HKEY_CURRENT_USER, verb(L"Drive\\shellex\\ContextMenuHandlers", L"h-unknown"), {{L"", class_id(3)}});
  keys_.entry(HKEY_CURRENT_USER, verb(L"AllFilesystemObjects\\shellex\\ContextMenuHandlers", L"h-blank"),
              {{L"", L"  "}});
  keys_.entry(HKEY_LOCAL_MACHINE, verb(L"Directory\\Background\\shellex\\ContextMenuHandlers", L"h-bg", true),
              {{L"", class_id(1)}});

  auto result = scan_context_menu_entries(process_program_lookup());
  auto tag = platform::to_utf8(tag_);
  std::map<std::string, ContextMenuEntry> by_key;
  for (const auto& e : result.entries) by_key[e.reg_root + "\\" + e.reg_subpath] = e;
  auto at = [&](const std::wstring& root, const std::wstring& subpath) -> const ContextMenuEntry& {
    auto key = platform::to_utf8(root + L"\\" + subpath);
    EXPECT_TRUE(by_key.contains(key)) << key;
    return by_key[key];
  };
  auto present_path = platform::to_utf8(file(L"present.exe"));

  const auto& nocmd = at(L"HKCU", verb(L"*\\shell", L"nocmd"));
  EXPECT_EQ(Json(nocmd).dump(), Json({{"id", "HKCU||Software\\Classes\\*\\shell\\" + tag + "nocmd"},
                                      {"display_name", tag + "nocmd"},
                                      {"key_name", tag + "nocmd"},
                                      {"registry_path", "HKCU\\Software\\Classes\\*\\shell\\" + tag + "nocmd"},
                                      {"reg_root", "HKCU"},
                                      {"reg_subpath", "Software\\Classes\\*\\shell\\" + tag + "nocmd"},
                                      {"scope", "file"},
                                      {"icon_path", "x.ico,0"},
                                      {"command", nullptr},
                                      {"exe_path", nullptr},
                                      {"exe_status", "unknown"},
                                      {"needs_admin", false},
                                      {"is_system_protected", false},
                                      {"risk_level", "safe"}})
                                    .dump());
  const auto& machine = at(L"HKLM", verb(L"Directory\\shell", L"nocmd-m", true));
  EXPECT_EQ(machine.scope, "folder");
  EXPECT_EQ(machine.risk_level, "caution");
  EXPECT_TRUE(machine.needs_admin);
  EXPECT_EQ(machine.reg_subpath, "SOFTWARE\\Classes\\Directory\\shell\\" + tag + "nocmd-m");

  const auto& ok = at(L"HKCU", verb(L"Drive\\shell", L"ok"));
  EXPECT_EQ(ok.display_name, "打开 " + tag + "ok");
  EXPECT_EQ(ok.scope, "drive");
  EXPECT_EQ(ok.command, platform::to_utf8(present));
  EXPECT_EQ(ok.exe_path, present_path);
  EXPECT_EQ(ok.exe_status, "ok");
  const auto& gone_verb = at(L"HKCU", verb(L"Directory\\Background\\shell", L"gone"));
  EXPECT_EQ(gone_verb.scope, "background");
  EXPECT_EQ(gone_verb.exe_status, "missing");
  EXPECT_EQ(gone_verb.risk_level, "safe");
  EXPECT_EQ(at(L"HKCU", verb(L"*\\shell", L"blank")).display_name, tag + "blank");

  const auto& indirect = at(L"HKCU", verb(L"LibraryFolder\\Background\\shell", L"indirect"));
  EXPECT_EQ(indirect.scope, "library");
  auto expected = platform::load_indirect_string(
      expand_percent_vars("@%SystemRoot%\\system32\\shell32.dll,-7", process_program_lookup().env));
  ASSERT_TRUE(expected) << "Wine's shell32 holds the string";
  EXPECT_FALSE(expected->empty());
  EXPECT_EQ(indirect.display_name, *expected);
  EXPECT_EQ(at(L"HKCU", verb(L"Directory\\shell", L"unloadable")).display_name,
            "@%SystemRoot%\\system32\\" + tag + "none.dll,-1");

  const auto& handler_ok = at(L"HKCU", verb(L"*\\shellex\\ContextMenuHandlers", L"h-ok"));
  EXPECT_EQ(handler_ok.display_name, platform::to_utf8(class_id(1)));
  EXPECT_EQ(handler_ok.exe_path, platform::to_utf8(file(L"server.dll")));
  EXPECT_EQ(handler_ok.exe_status, "ok");
  EXPECT_EQ(handler_ok.risk_level, "danger");
  EXPECT_TRUE(handler_ok.is_system_protected);
  const auto& handler_by_id = at(L"HKCU", by_id);
  EXPECT_EQ(handler_by_id.exe_status, "missing");
  EXPECT_EQ(handler_by_id.risk_level, "safe");
  EXPECT_FALSE(handler_by_id.is_system_protected);
  const auto& handler_gone = at(L"HKLM", verb(L"Folder\\shellex\\ContextMenuHandlers", L"h-gone", true));
  EXPECT_EQ(handler_gone.scope, "folder");
  EXPECT_EQ(handler_gone.risk_level, "caution");
  const auto& unknown = at(L"HKCU", verb(L"Drive\\shellex\\ContextMenuHandlers", L"h-unknown"));
  EXPECT_EQ(unknown.exe_path, std::nullopt);
  EXPECT_EQ(unknown.exe_status, "unknown");
  EXPECT_EQ(unknown.risk_level, "danger");
  const auto& blank = at(L"HKCU", verb(L"AllFilesystemObjects\\shellex\\ContextMenuHandlers", L"h-blank"));
  EXPECT_EQ(blank.display_name, tag + "h-blank");
  EXPECT_EQ(blank.scope, "file");
  // The user's class is found for a machine-wide handler too.
  const auto& background = at(L"HKLM", verb(L"Directory\\Background\\shellex\\ContextMenuHandlers", L"h-bg", true));
  EXPECT_EQ(background.scope, "background");
  EXPECT_EQ(background.exe_status, "ok");
  EXPECT_TRUE(background.needs_admin);

  auto missing = std::count_if(result.entries.begin(), result.entries.end(),
                               [](const ContextMenuEntry& e) { return e.exe_status == "missing"; });
  EXPECT_EQ(result.invalid_count, static_cast<std::uint64_t>(missing));
  EXPECT_GE(result.invalid_count, 3u);
}

TEST_F(ContextMenuScan, OneEntryPerKeyOfBothRoots) {
  const std::wstring present = L"\"" + file(L"present.exe") + L"\"";
  const std::wstring gone = L"\"" + file(L"gone.exe") + L"\"";
  auto both = [&](const std::wstring& name, const std::wstring& machine, const std::wstring& user) {
    keys_.entry(HKEY_LOCAL_MACHINE, verb(L"*\\shell", name, true), {}, machine);
    keys_.entry(HKEY_CURRENT_USER, verb(L"*\\shell", name), {}, user);
  };
  both(L"both", present, present);
  both(L"lmgone", gone, present);
  both(L"bothgone", gone, gone);
  both(L"cugone", present, gone);
  auto result = scan_context_menu_entries(process_program_lookup());
  std::map<std::string, std::string> root_of;
  for (const auto& e : seeded(result)) {
    EXPECT_FALSE(root_of.contains(e.key_name)) << e.key_name << " listed twice";
    root_of[e.key_name] = e.reg_root;
  }
  auto tag = platform::to_utf8(tag_);
  EXPECT_EQ(
      root_of,
      (std::map<std::string, std::string>{
          {tag + "both", "HKCU"}, {tag + "lmgone", "HKLM"}, {tag + "bothgone", "HKLM"}, {tag + "cugone", "HKCU"}}));
}

TEST_F(ContextMenuScan, MissingFirstThenOkThenUnknownByLowerCaseName) {
  const std::wstring present = L"\"" + file(L"present.exe") + L"\"";
  const std::wstring gone = L"\"" + file(L"gone.exe") + L"\"";
  auto seed = [&](const std::wstring& name, const std::wstring& shown, const std::optional<std::wstring>& command) {
    keys_.entry(HKEY_CURRENT_USER, verb(L"Directory\\shell", name), {{L"MUIVerb", shown + L" " + tag_}}, command);
  };
  seed(L"1", L"b", gone);
  seed(L"2", L"B", present);
  seed(L"3", L"a", present);
  seed(L"4", L"A", std::nullopt);
  seed(L"5", L"C", gone);
  seed(L"6", L"a", gone);
  auto result = scan_context_menu_entries(process_program_lookup());
  std::vector<std::string> order;
  auto tag = platform::to_utf8(tag_);
  for (const auto& e : seeded(result)) order.push_back(e.key_name.substr(tag.size()));
  EXPECT_EQ(order, (std::vector<std::string>{"6", "1", "5", "3", "2", "4"}));
}

// ---- the deletion --------------------------------------------------------------

platform::LocalTime fixed_time() { return {2026, 1, 2, 3, 4, 5, 0}; }

class ContextMenuDelete : public ::testing::Test {
 protected:
  ContextMenuDelete() : scratch_(L"context-menu-delete") {
    touch(scratch_ / L"present.exe");
    touch(scratch_ / L"server.dll");
    context_.backup_folder = scratch_ / L"data" / L"reg_backups";
    context_.now = fixed_time;
    context_.notify_shell = [this] { ++notified_; };
  }
  std::wstring file(const std::wstring& name) const { return (scratch_.path() / name).wstring(); }
  std::string subpath(const std::wstring& location, const std::wstring& name) const {
    return platform::to_utf8(k_user_classes + L"\\" + location + L"\\" + tag_ + name);
  }
  // A user verb with values of several kinds and a command.
  std::string seed_verb(const std::wstring& name, const std::wstring& command) {
    auto path = k_user_classes + L"\\*\\shell\\" + tag_ + name;
    keys_.entry(HKEY_CURRENT_USER, path, {{L"MUIVerb", L"菜单 \"引号\""}, {L"Icon", L"%SystemRoot%\\x.ico"}}, command);
    auto key = platform::RegKey::open(HKEY_CURRENT_USER, path, KEY_WRITE);
    EXPECT_TRUE(key && key->write_dword(L"Position", 7));
    return platform::to_utf8(path);
  }
  bool user_key_exists(const std::string& path) const { return key_exists(HKEY_CURRENT_USER, platform::to_wide(path)); }
  std::vector<std::wstring> backups() const {
    std::vector<std::wstring> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(context_.backup_folder, ec)) {
      names.push_back(e.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::wstring backup_name(const std::string& path, unsigned n = 0) const {
    return platform::to_wide(context_menu_backup_name("HKCU", path, "20260102_030405", n));
  }
  ContextMenuDeleteRequest request(const std::string& path, const std::string& root = "HKCU") const {
    return {"id-" + path, root, path};
  }

  test_support::ScratchFolder scratch_;
  ContextMenuDeleteContext context_;
  std::atomic<int> notified_{0};
  std::wstring tag_ = L"mcd" + pid_text() + L"-";
  Keys keys_;
};

TEST_F(ContextMenuDelete, RefusalsBeforeAnythingIsTouched) {
  auto kept = seed_verb(L"kept", L"x.exe");
  auto deep = kept + "\\command";
  auto location = platform::to_utf8(k_user_classes + L"\\*\\shell");
  struct Case {
    ContextMenuDeleteRequest request;
    std::string error;
  };
  const std::vector<Case> cases = {
      {request(deep), "不在允许清理的右键菜单位置内，已拒绝删除: " + deep},
      {request(location), "不在允许清理的右键菜单位置内，已拒绝删除: " + location},
      {request(location + "\\"), "不在允许清理的右键菜单位置内，已拒绝删除: " + location + "\\"},
      {request("Software\\Classes\\txtfile\\shell\\open"),
       "不在允许清理的右键菜单位置内，已拒绝删除: Software\\Classes\\txtfile\\shell\\open"},
      {request("Software\\Microsoft\\Windows\\CurrentVersion\\Run\\x", "bogus"),
       "不在允许清理的右键菜单位置内，已拒绝删除: Software\\Microsoft\\Windows\\CurrentVersion\\Run\\x"},
      {request(kept, "hkcu"), "不支持的注册表根: hkcu"},
      {request(kept, "HKEY_CURRENT_USER"), "不支持的注册表根: HKEY_CURRENT_USER"},
  };
  for (const auto& c : cases) {
    auto detail = delete_context_menu_entry(c.request, context_);
    EXPECT_FALSE(detail.success);
    EXPECT_EQ(detail.id, c.request.id);
    EXPECT_EQ(detail.error, c.error);
  }
  // A NUL would end the key name and reach the whole location.
  auto nul = request(location + std::string("\\\0x", 3));
  EXPECT_FALSE(delete_context_menu_entry(nul, context_).success);
  EXPECT_TRUE(user_key_exists(kept));
  EXPECT_TRUE(user_key_exists(deep));
  EXPECT_TRUE(backups().empty()) << "nothing was backed up";
}

TEST_F(ContextMenuDelete, HandlersOnlyOnceTheirServerIsGone) {
  keys_.server(HKEY_CURRENT_USER, k_user_classes, class_id(11), file(L"server.dll"));
  auto location = std::wstring(L"Directory\\shellex\\ContextMenuHandlers");
  keys_.entry(HKEY_CURRENT_USER, k_user_classes + L"\\" + location + L"\\" + tag_ + L"live", {{L"", class_id(11)}});
  keys_.entry(HKEY_CURRENT_USER, k_user_classes + L"\\" + location + L"\\" + tag_ + L"nobody", {{L"", class_id(12)}});
  auto live = subpath(location, L"live");
  auto nobody = subpath(location, L"nobody");
  auto absent = subpath(location, L"absent");
  auto result = delete_context_menu_entries({request(live), request(nobody), request(absent)}, context_);
  ASSERT_EQ(result.details.size(), 3u);
  EXPECT_EQ(result.details[0].error,
            "处理器程序仍然存在（" + platform::to_utf8(file(L"server.dll")) + "），不允许删除");
  EXPECT_EQ(result.details[1].error, "无法确认处理器程序是否还存在，已拒绝删除");
  ASSERT_TRUE(result.details[2].error);
  EXPECT_TRUE(result.details[2].error->starts_with("无法读取条目 " + absent + ": ")) << *result.details[2].error;
  EXPECT_EQ(result.failed_count, 3u);
  EXPECT_EQ(result.deleted_count, 0u);
  EXPECT_EQ(notified_, 0) << "nothing deleted, nothing told";
  EXPECT_TRUE(user_key_exists(live));
  EXPECT_TRUE(user_key_exists(nobody));
  EXPECT_TRUE(backups().empty()) << "nothing was backed up";
}

// The program writes the backup itself; Wine's reg import of it brings the
// key back as it was, byte for byte in reg's own export.
TEST_F(ContextMenuDelete, BackupImportsAgain) {
  auto path = seed_verb(L"round", L"\"" + file(L"present.exe") + L"\" \"%1\"");
  keys_.server(HKEY_CURRENT_USER, k_user_classes, class_id(21), file(L"gone.dll"));
  auto handler_path = k_user_classes + L"\\*\\shellex\\ContextMenuHandlers\\" + class_id(21);
  keys_.entry(HKEY_CURRENT_USER, handler_path, {{L"", L"处理器"}});
  auto handler = platform::to_utf8(handler_path);
  auto before = scratch_ / L"before.reg";
  auto before_handler = scratch_ / L"before-handler.reg";
  reg_ok({L"export", L"HKCU\\" + platform::to_wide(path), before.wstring(), L"/y"});
  reg_ok({L"export", L"HKCU\\" + handler_path, before_handler.wstring(), L"/y"});

  auto result = delete_context_menu_entries({request(path), request(handler)}, context_);
  EXPECT_EQ(result.deleted_count, 2u);
  EXPECT_EQ(result.failed_count, 0u);
  for (const auto& d : result.details) EXPECT_TRUE(d.success && !d.error) << d.error.value_or("");
  EXPECT_EQ(notified_, 1);
  EXPECT_FALSE(user_key_exists(path));
  EXPECT_FALSE(user_key_exists(handler));
  auto names = backups();
  auto expected = std::vector<std::wstring>{backup_name(path), backup_name(handler)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(backup_name(path), L"HKCU_Software_Classes_all_shell_" + tag_ + L"round_20260102_030405.reg");

  for (const auto& [key, saved] : {std::pair{path, before}, std::pair{handler, before_handler}}) {
    auto backup = context_.backup_folder / backup_name(key);
    auto bytes = platform::read_file(backup);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with("\xFF\xFE")) << "reg's own UTF-16LE file";
    reg_ok({L"import", backup.wstring()});
    auto after = scratch_ / L"after.reg";
    reg_ok({L"export", L"HKCU\\" + platform::to_wide(key), after.wstring(), L"/y"});
    EXPECT_EQ(file_text(after), file_text(saved)) << key;
  }
}

// A key the program cannot copy whole, or a folder it cannot make: no copy,
// no deletion, and no file is left.
TEST_F(ContextMenuDelete, NoCopyNoDeletion) {
  auto path = seed_verb(L"kept", L"x.exe");
  auto link = platform::to_wide(path) + L"\\link";
  make_registry_link(link, platform::to_wide(path) + L"\\command");
  auto detail = delete_context_menu_entry(request(path), context_);
  EXPECT_EQ(detail.error, "注册表备份导出失败: 注册表项是链接，已拒绝备份: link");
  remove_registry_link(link);

  auto denied = seed_verb(L"denied", L"x.exe");
  const auto command = platform::to_wide(denied) + L"\\command";
  set_key_dacl(HKEY_CURRENT_USER, command, L"D:(D;;KR;;;WD)(A;;KA;;;WD)");
  detail = delete_context_menu_entry(request(denied), context_);
  ASSERT_TRUE(detail.error);
  EXPECT_TRUE(detail.error->starts_with("注册表备份导出失败: 打开注册表项失败 command: ")) << *detail.error;
  set_key_dacl(HKEY_CURRENT_USER, command, L"D:(A;;KA;;;WD)");

  ASSERT_TRUE(platform::write_file(scratch_ / L"plain-file", "x"));
  context_.backup_folder = scratch_ / L"plain-file" / L"reg_backups";
  detail = delete_context_menu_entry(request(path), context_);
  ASSERT_TRUE(detail.error);
  EXPECT_TRUE(detail.error->starts_with("无法创建注册表备份目录: ")) << *detail.error;

  EXPECT_TRUE(user_key_exists(path));
  EXPECT_TRUE(user_key_exists(denied));
  context_.backup_folder = scratch_ / L"data" / L"reg_backups";
  EXPECT_TRUE(backups().empty()) << "a failed copy leaves no file";
  EXPECT_EQ(notified_, 0);
}

// Two keys whose names agree once made safe, in one second: each keeps its
// own copy.
TEST_F(ContextMenuDelete, SameSecondSameSafeNameKeepsBothCopies) {
  auto star = seed_verb(L"a*", L"one.exe");
  auto all = seed_verb(L"aall", L"two.exe");
  auto earlier = context_.backup_folder / backup_name(star);
  ASSERT_TRUE(platform::make_dirs(context_.backup_folder));
  ASSERT_TRUE(platform::write_file(earlier, "earlier"));
  auto result = delete_context_menu_entries({request(star), request(all)}, context_);
  EXPECT_EQ(result.deleted_count, 2u) << Json(result).dump();
  EXPECT_EQ(backups(), (std::vector<std::wstring>{backup_name(star), backup_name(star, 1), backup_name(star, 2)}));
  EXPECT_EQ(file_text(earlier), "earlier");
  auto text_of = [&](unsigned n) {
    auto lines = reg_file_lines(context_.backup_folder / backup_name(star, n));
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    return joined;
  };
  EXPECT_NE(text_of(1).find("one.exe"), std::string::npos);
  EXPECT_NE(text_of(2).find("two.exe"), std::string::npos);
}

TEST_F(ContextMenuDelete, OneNotificationPerBatchThatDeleted) {
  auto a = seed_verb(L"n1", L"x.exe");
  auto b = seed_verb(L"n2", L"y.exe");
  auto result = delete_context_menu_entries({request(a), request("Software\\x", "HKCU"), request(b)}, context_);
  EXPECT_EQ(result.deleted_count, 2u);
  EXPECT_EQ(result.failed_count, 1u);
  EXPECT_EQ(notified_, 1);
  // A verb already gone fails at its export and tells nobody.
  result = delete_context_menu_entries({request(a)}, context_);
  EXPECT_EQ(result.deleted_count, 0u);
  EXPECT_EQ(notified_, 1);
  result = delete_context_menu_entries({}, context_);
  EXPECT_EQ(Json(result).dump(), R"({"deleted_count":0,"failed_count":0,"details":[]})");
  EXPECT_EQ(notified_, 1);
}

// ---- through the command table -------------------------------------------------

TEST(ContextMenuCommands, ScanAndDeleteThroughTheCommandTable) {
  marsolin::testing::AppFixture fixture(marsolin::testing::Distribution::portable_manifest, "context-menu-commands");
  test_support::FakeFacts facts;
  auto services = test_support::services_with(facts);
  services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture.data(), [](data_dir::DataDirectory*) {});
  auto app = std::make_shared<test_support::ServicesApp>(std::move(services));
  Keys keys;
  auto name = L"mcc" + pid_text() + L"-gone";
  auto path = k_user_classes + L"\\Directory\\shell\\" + name;
  keys.entry(HKEY_CURRENT_USER, path, {}, L"\"C:\\marsolin-nowhere\\gone.exe\" \"%1\"");
  auto subpath = platform::to_utf8(path);

  auto scan = ipc::testing::call(ipc::command_table(), "scan_context_menu", Json::object(), app);
  ASSERT_TRUE(scan.reply && scan.reply->ok) << ipc::testing::error_of(scan);
  const Json* found = nullptr;
  for (const auto& e : scan.reply->value["entries"]) {
    if (e["reg_subpath"] == subpath) found = &e;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)["exe_status"], "missing");
  EXPECT_EQ((*found)["exe_path"], "C:\\marsolin-nowhere\\gone.exe");

  Json entries = Json::array({{{"id", (*found)["id"]}, {"reg_root", "HKCU"}, {"reg_subpath", subpath}},
                              {{"id", "x"}, {"reg_root", "HKLM"}, {"reg_subpath", "SOFTWARE\\Classes\\*\\shell"}}});
  auto deleted = ipc::testing::call(ipc::command_table(), "delete_context_menu_entries", {{"entries", entries}}, app);
  ASSERT_TRUE(deleted.reply && deleted.reply->ok) << ipc::testing::error_of(deleted);
  EXPECT_EQ(
      deleted.reply->value.dump(),
      Json({{"deleted_count", 1},
            {"failed_count", 1},
            {"details",
             Json::array({{{"id", (*found)["id"]}, {"success", true}, {"error", nullptr}},
                          {{"id", "x"},
                           {"success", false},
                           {"error", "不在允许清理的右键菜单位置内，已拒绝删除: SOFTWARE\\Classes\\*\\shell"}}})}})
          .dump());
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, path));
  auto folder = fixture.data().current() / L"reg_backups";
  int files = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    EXPECT_TRUE(e.path().filename().wstring().starts_with(L"HKCU_Software_Classes_Directory_shell_" + name + L"_"));
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// Elevated with no trusted admin-only home: a verb of the user's own hive is
// backed up by the program itself into the data directory, and reg import of
// that file gives back every value with its type and bytes; a machine verb, or HKCU when another account's
// password elevated the program, is refused for want of the home and stays.
TEST(ContextMenuCommands, ElevatedTheUsersOwnKeyNeedsNoHome) {
  marsolin::testing::AppFixture fixture(marsolin::testing::Distribution::portable_manifest, "context-menu-elevated");
  test_support::ScratchFolder home_parent(L"context-menu-elevated-home");
  test_support::FakeFacts facts;
  facts.elevated = true;
  auto services = test_support::services_with(facts);
  services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture.data(), [](data_dir::DataDirectory*) {});
  services.admin_home = std::make_shared<test_support::RefusedAdminHome>(home_parent.path());
  auto app = std::make_shared<test_support::ServicesApp>(std::move(services));
  Keys keys;
  auto name = L"mce" + pid_text() + L"-own";
  auto path = k_user_classes + L"\\*\\shell\\" + name;
  keys.entry(HKEY_CURRENT_USER, path, {{L"MUIVerb", L"菜单 \"引号\""}}, L"\"C:\\marsolin-nowhere\\gone.exe\" \"%1\"");
  add_odd_values(path);
  auto before = tree_text(HKEY_CURRENT_USER, path);
  auto subpath = platform::to_utf8(path);
  auto request = [](const std::string& root, const std::string& sub) {
    return Json::array({{{"id", "e"}, {"reg_root", root}, {"reg_subpath", sub}}});
  };

  auto deleted = ipc::testing::call(ipc::command_table(), "delete_context_menu_entries",
                                    {{"entries", request("HKCU", subpath)}}, app);
  ASSERT_TRUE(deleted.reply && deleted.reply->ok) << ipc::testing::error_of(deleted);
  EXPECT_EQ(deleted.reply->value["deleted_count"], 1) << deleted.reply->value.dump();
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, path));
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fixture.data().current() / L"reg_backups", ec)) {
    files.push_back(e.path());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().wstring().starts_with(L"HKCU_Software_Classes_all_shell_" + name + L"_"));
  reg_ok({L"import", files[0].wstring()});
  EXPECT_EQ(tree_text(HKEY_CURRENT_USER, path), before);

  struct Case {
    const char* what;
    HKEY root;
    const char* root_name;
    std::optional<bool> desktop_user;
  };
  const Case refused[] = {
      {"a machine verb", HKEY_LOCAL_MACHINE, "HKLM", true},
      {"HKCU of another account", HKEY_CURRENT_USER, "HKCU", false},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    facts.desktop_user = c.desktop_user;
    auto other = L"Software\\Classes\\Directory\\shell\\mce" + pid_text() + L"-" + platform::to_wide(c.root_name);
    keys.entry(c.root, other, {}, L"x.exe");
    auto answer = ipc::testing::call(ipc::command_table(), "delete_context_menu_entries",
                                     {{"entries", request(c.root_name, platform::to_utf8(other))}}, app);
    ASSERT_TRUE(answer.reply && answer.reply->ok) << ipc::testing::error_of(answer);
    EXPECT_EQ(answer.reply->value["details"][0]["error"], "无法使用管理员目录: 所有者不是 Administrators 或 SYSTEM");
    EXPECT_TRUE(key_exists(c.root, other));
  }
}

// A key or value name with a lone surrogate has no UTF-8 form: written, it
// would name another key or value, so the copy is refused.
// GCC 12 reports a false bound in the inlined copies of the short names here.
MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
TEST(RegText, ANameUtf8CannotCarryIsRefused) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"sub\xD800", L"v"}, {L"sub", L"v\xD800"}, {L"sub", L"v"}};
  for (const auto& [key, value] : cases) {
    std::vector<platform::RegKeyCopy> tree{{L"", {}}, {key, {{value, REG_DWORD, std::vector<std::uint8_t>(4, 0)}}}};
    auto lines = reg_key_lines("HKEY_CURRENT_USER\\Software\\X", tree);
    EXPECT_EQ(static_cast<bool>(lines), key == L"sub" && value == L"v");
  }
}
MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END

// A registry link in a key the program copies itself: it is not read
// through (it could lead into another hive), and the copy fails.
TEST(RegText, ARegistryLinkIsNotReadThrough) {
  Keys keys;
  auto base = L"Software\\Marsolin-link-" + pid_text();
  keys.entry(HKEY_CURRENT_USER, base + L"\\target", {{L"secret", L"kept"}});
  keys.entry(HKEY_CURRENT_USER, base + L"\\copied", {{L"v", L"x"}});
  make_registry_link(base + L"\\copied\\link", base + L"\\target");
  make_registry_link(base + L"\\top-link", base + L"\\target");
  ASSERT_TRUE(platform::RegKey::open(HKEY_CURRENT_USER, base + L"\\top-link")->has_value(L"secret"))
      << "the link leads to the target";
  for (const auto& path : {base + L"\\copied", base + L"\\top-link"}) {
    auto lines = copy_key_lines(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", path);
    ASSERT_FALSE(lines) << platform::to_utf8(path);
    EXPECT_TRUE(lines.error().starts_with("注册表项是链接，已拒绝备份")) << lines.error();
  }
  for (const auto& path : {base + L"\\copied\\link", base + L"\\top-link"}) remove_registry_link(path);
  keys.forget(HKEY_CURRENT_USER, base);
}

}  // namespace
}  // namespace marsolin::registry
