// The built-in folder table, its placeholders, and the user's custom
// folders: the add checks, the ids against Python's own SipHash-1-3, the file
// kept aside when unreadable, and the three commands.
#include <gtest/gtest.h>

#include <windows.h>

#include "../hotspot/test_drive.h"
#include "../ipc/call.h"
#include "migration/builtin_folders.h"
#include "machine_folders.h"
#include "migration/custom_folders.h"
#include "migration/protected_sources.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/services_app.h"

namespace marsolin::migration {
namespace {

namespace fs = std::filesystem;
using ipc::testing::call;
using ipc::testing::error_of;
using marsolin::testing::FixtureDir;
using marsolin::testing::read_text;
using marsolin::testing::write_text;
using test_support::ScopedVariable;

std::string text(const fs::path& p) { return platform::to_utf8(p.native()); }

TEST(BuiltinFolders, TableHoldsItsRowsOnce) {
  auto rows = builtin_folders();
  ASSERT_EQ(rows.size(), 54u);
  std::map<std::string_view, int> starts;
  std::set<std::string_view> ids, names, templates;
  for (const auto& r : rows) {
    starts[r.path_template.substr(0, r.path_template.find('%', 1) + 1)]++;
    EXPECT_TRUE(ids.insert(r.id).second) << r.id;
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
    EXPECT_TRUE(templates.insert(r.path_template).second) << r.path_template;
    for (auto p : r.processes) EXPECT_TRUE(p.ends_with(".exe")) << p;
  }
  EXPECT_EQ(starts,
            (std::map<std::string_view, int>{{"%USERPROFILE%", 32}, {"%APPDATA%", 12}, {"%LOCALAPPDATA%", 10}}));
  EXPECT_EQ(rows[0].name, "微信");
  EXPECT_EQ(rows[53].id, "jianying_localdata");
}

TEST(BuiltinFolders, PlaceholdersExpandFromTheEnvironment) {
  struct Case {
    std::optional<std::wstring> profile, appdata, local;
    std::string_view templ;
    std::optional<std::string> expected;
  };
  const std::wstring me = L"C:\\Users\\me";
  const Case cases[] = {
      {me, L"A", L"L", "%USERPROFILE%\\Documents\\WeChat Files", "C:\\Users\\me\\Documents\\WeChat Files"},
      {me, std::nullopt, L"L", "%APPDATA%\\Telegram Desktop", std::nullopt},
      {me, std::nullopt, L"L", "%USERPROFILE%\\.gradle", "C:\\Users\\me\\.gradle"},
      {me, std::nullopt, L"L", "%LOCALAPPDATA%\\npm-cache", "L\\npm-cache"},
      {L"C:\\Users\\me\\", L"A", L"L", "%USERPROFILE%\\Desktop", "C:\\Users\\me\\\\Desktop"},
      {me, L"A", L"L", "%userprofile%\\Desktop", "%userprofile%\\Desktop"},
      // A value holding a later placeholder is expanded by that later step.
      {me, L"%USERPROFILE%\\Roaming", L"L", "%APPDATA%\\Cursor", "C:\\Users\\me\\Roaming\\Cursor"},
      {std::nullopt, L"%USERPROFILE%\\Roaming", L"L", "%APPDATA%\\Cursor", std::nullopt},
      {me, L"A", L"L", "%USERPROFILE%\\x%USERPROFILE%", "C:\\Users\\me\\xC:\\Users\\me"},
      {std::nullopt, std::nullopt, std::nullopt, "D:\\plain", "D:\\plain"},
  };
  for (const auto& c : cases) {
    ScopedVariable profile(L"USERPROFILE", c.profile), appdata(L"APPDATA", c.appdata), local(L"LOCALAPPDATA", c.local);
    auto got = expand_folder_placeholders(c.templ);
    EXPECT_EQ(got ? std::optional<std::string>(text(*got)) : std::nullopt, c.expected) << c.templ;
  }
}

TEST(BuiltinFolders, UnsetAppDataLeavesOutOnlyItsRows) {
  ScopedVariable profile(L"USERPROFILE", L"C:\\Users\\me"), appdata(L"APPDATA", std::nullopt),
      local(L"LOCALAPPDATA", L"C:\\Users\\me\\AppData\\Local");
  int missing = 0;
  for (const auto& r : builtin_folders()) {
    bool expanded = expand_folder_placeholders(r.path_template).has_value();
    EXPECT_EQ(expanded, !r.path_template.starts_with("%APPDATA%")) << r.path_template;
    missing += expanded ? 0 : 1;
  }
  EXPECT_EQ(missing, 12);
}

TEST(CustomFolderNames, NormalisedFormsAndNames) {
  EXPECT_EQ(normalize_folder_path("C:\\"), "c:");
  EXPECT_EQ(normalize_folder_path("c:/windows/temp/"), "c:\\windows\\temp");
  EXPECT_EQ(normalize_folder_path("\\/\\"), "");
  EXPECT_EQ(normalize_folder_path("D:\\ÄÖ\\ΣΑΣ"), "d:\\äö\\σας");
  EXPECT_EQ(custom_folder_name("D:\\"), "D:\\");
  EXPECT_EQ(custom_folder_name("D:"), "D:");
  EXPECT_EQ(custom_folder_name("D:\\Games\\Steam"), "Steam");
  EXPECT_EQ(custom_folder_name("D:\\Games\\Steam\\"), "Steam");
  EXPECT_EQ(custom_folder_name("D:/Games/资料"), "资料");
}

// Python's hash() of bytes under PYTHONHASHSEED=0 is SipHash-1-3 with a zero
// key, read as signed: the oracle of the ids.
std::vector<std::string> python_ids(const fs::path& scratch,
                                    const std::vector<std::pair<std::string, std::uint64_t>>& in) {
  std::string lines;
  for (const auto& [path, nanos] : in) lines += std::to_string(nanos) + "\t" + path + "\n";
  write_text(scratch / L"ids.in", lines);
  const char* script =
      "import sys\n"
      "out = []\n"
      "for line in open(sys.argv[1], 'rb').read().split(b'\\n'):\n"
      "    if not line: continue\n"
      "    nanos, path = line.split(b'\\t', 1)\n"
      "    h = hash(path + b'\\xff' + int(nanos).to_bytes(16, 'little'))\n"
      "    out.append('custom_%x' % (h & 0xFFFFFFFFFFFFFFFF))\n"
      "open(sys.argv[2] + '.tmp', 'w').write('\\n'.join(out))\n"
      "import os; os.rename(sys.argv[2] + '.tmp', sys.argv[2])\n";
  fs::path out = scratch / L"ids.out";
  EXPECT_EQ(marsolin::testing::run_host_program("/usr/bin/env", {"PYTHONHASHSEED=0", "python3", "-c", script,
                                                                 marsolin::testing::unix_path_of(scratch / L"ids.in"),
                                                                 marsolin::testing::unix_path_of(out)}),
            0);
  for (int i = 0; i < 1000 && !platform::path_exists(out); ++i) ::Sleep(10);
  std::vector<std::string> ids;
  std::string all = read_text(out);
  for (std::size_t from = 0; from <= all.size();) {
    auto end = all.find('\n', from);
    ids.push_back(all.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return ids;
}

TEST(CustomFolderIds, MatchPythonsSipHash) {
  FixtureDir dir("ids");
  const std::vector<std::pair<std::string, std::uint64_t>> in = {
      {"D:\\Games", 0},
      {"D:\\Games", 1765800000123456789ull},
      {"D:\\Games", 1765800000123456790ull},
      {"C:\\Users\\me\\资料 库", 1700000000000000000ull},
      {"", 42},
      {"E:\\a-path-longer-than-one-block-of-eight-bytes\\x", 0xFFFFFFFFFFFFFFFFull},
  };
  auto expected = python_ids(dir.path(), in);
  ASSERT_EQ(expected.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(new_custom_folder_id(in[i].first, in[i].second), expected[i]) << in[i].first << " " << in[i].second;
  }
}

fs::path with_file(const fs::path& folder) {
  write_text(folder / L"e.txt", "e");
  return folder;
}

// A profile of the test's own, a drive mapped to a folder, and the
// data directory the store writes to.
class CustomFolderStore : public ::testing::Test {
 protected:
  CustomFolderStore() {
    profile_ = dir_ / L"Users" / L"me";
    for (auto rel : {L"Documents\\WeChat Files\\wxid_1", L"Music\\sub", L"AppData\\Roaming", L"AppData\\Local"}) {
      EXPECT_TRUE(platform::make_dirs(profile_ / rel));
    }
    write_text(dir_ / L"a file.txt", "x");
  }
  CustomFolders store(std::uint64_t nanos = 1) {
    return CustomFolders(data_, [nanos] { return nanos; });
  }
  std::string add(const std::string& path, std::uint64_t nanos = 1) {
    auto added = store(nanos).add(path);
    return added ? "" : added.error();
  }

  FixtureDir dir_{"custom"};
  fs::path profile_;
  fs::path data_ = dir_ / L"data";
  ScopedVariable userprofile_{L"USERPROFILE", (dir_ / L"Users" / L"me").native()};
  ScopedVariable appdata_{L"APPDATA", (dir_ / L"Users" / L"me" / L"AppData" / L"Roaming").native()};
  ScopedVariable local_{L"LOCALAPPDATA", (dir_ / L"Users" / L"me" / L"AppData" / L"Local").native()};
  fs::path drive_folder_ = with_file(dir_ / L"drive e");
  marsolin::testing::MappedDrive drive_{drive_folder_};
};

TEST_F(CustomFolderStore, AddChecksInTheirOrder) {
  const std::string p = text(profile_);
  std::string upper = p;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string missing = text(dir_ / L"nowhere");
  const std::pair<std::string, std::string> cases[] = {
      {missing, "路径不存在或不是文件夹：" + missing},
      {text(dir_ / L"a file.txt"), "路径不存在或不是文件夹：" + text(dir_ / L"a file.txt")},
      {"C:\\", "这是系统根目录，不能整个搬走"},
      {"C:\\Windows", "这是系统根目录，不能整个搬走"},
      {"C:/Program Files/", "这是系统根目录，不能整个搬走"},
      {"c:/windows/temp/", "这是 Windows 系统目录，搬走会导致系统无法正常运行"},
      {"C:\\windows\\system32", "这是 Windows 系统目录，搬走会导致系统无法正常运行"},
      {p, "这是用户主目录，请选择它下面的具体文件夹"},
      {p + "\\", "这是用户主目录，请选择它下面的具体文件夹"},
      {upper, "这是用户主目录，请选择它下面的具体文件夹"},
      // Inside a row, and around rows: the first row of the table names it.
      {p + "\\Documents\\WeChat Files\\wxid_1", "这个目录已经由内置的「微信」覆盖，不用重复添加"},
      {p + "\\Documents", "这个目录已经由内置的「微信」覆盖，不用重复添加"},
      {p + "\\AppData", "这个目录已经由内置的「Telegram 数据」覆盖，不用重复添加"},
      {p + "\\AppData\\Local", "这个目录已经由内置的「npm 缓存」覆盖，不用重复添加"},
      {drive_.root(), ""},
      {p + "\\Music", ""},
      {upper + "/music/", "这个目录已经在列表里了"},
      {p + "\\Music\\sub", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(add(path), expected) << path;

  auto listed = store().load().value();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, drive_.root());
  EXPECT_EQ(listed[0].path, drive_.root());
  EXPECT_EQ(listed[1].name, "Music");
  EXPECT_EQ(listed[2].path, p + "\\Music\\sub");
  EXPECT_EQ(listed[1].id, new_custom_folder_id(p + "\\Music", 1));
}

TEST_F(CustomFolderStore, AFolderBesideTheSystemsOwnIsAccepted) {
  // A sibling whose name only begins like a system folder's.
  const fs::path beside(L"C:\\WindowsOld");
  ASSERT_TRUE(platform::make_dirs(beside));
  EXPECT_EQ(add(text(beside)), "") << text(beside);
  ::RemoveDirectoryW(beside.c_str());
}

// The same, through the command table of a program whose data directory is its own.
class CustomFolderCommands : public CustomFolderStore {
 protected:
  CustomFolderCommands() {
    auto services = test_support::services_with(facts_);
    services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture_.data(), [](data_dir::DataDirectory*) {});
    app_ = std::make_shared<test_support::ServicesApp>(services);
  }

  marsolin::testing::AppFixture fixture_{marsolin::testing::Distribution::portable_manifest, "custom-app"};
  test_support::FakeFacts facts_;
  std::shared_ptr<ipc::AppHandle> app_;
};

// Where only administrators write, a folder joins the list only when a
// program's HKLM registration names it: an HKCU registration, like the list
// itself, is the user's to write.
TEST_F(CustomFolderCommands, AFolderWhereOnlyAdministratorsWriteJoinsOnlyByAnHklmRegistration) {
  auto add_through_table = [&](const std::string& path) {
    auto answer = call(ipc::command_table(), "add_custom_folder", Json{{"path", path}}, app_);
    return answer.reply && answer.reply->ok ? "" : error_of(answer);
  };
  testing::MachineFolders machine(L"custom");
  const fs::path program = machine.make(L"C:\\Program Files", L"App");
  const fs::path vendor = machine.make(L"C:\\ProgramData", L"Vendor");
  const std::string refused(k_machine_place_refusal);

  EXPECT_EQ(add_through_table(text(program)), refused);
  EXPECT_EQ(add_through_table(text(vendor)), refused);
  ASSERT_EQ(machine.register_in(L"HKEY_CURRENT_USER", vendor, dir_.path()), 0);
  EXPECT_EQ(add_through_table(text(vendor)), refused) << "HKCU names it";
  EXPECT_FALSE(platform::path_exists(fixture_.data().current() / L"custom_folders.json"));

  ASSERT_EQ(machine.register_in(L"HKEY_LOCAL_MACHINE", vendor, dir_.path()), 0);
  EXPECT_EQ(add_through_table(text(vendor)), "");
  EXPECT_EQ(add_through_table(text(program)), refused) << "another folder's registration names only that one";
  auto listed = call(ipc::command_table(), "list_custom_folders", Json::object(), app_);
  ASSERT_TRUE(listed.reply && listed.reply->ok);
  ASSERT_EQ(listed.reply->value.size(), 1u);
  EXPECT_EQ(listed.reply->value[0]["path"], text(vendor));
}

// Elevated, a move of another account's folder would hand this user its
// files: it joins no list, whoever's profile layout names it.
TEST_F(CustomFolderCommands, AFolderInAnotherAccountsProfileJoinsNoList) {
  const fs::path other = fs::path(L"C:\\users") / (L"marsolin-other-" + std::to_wstring(::GetCurrentProcessId()));
  ASSERT_TRUE(platform::make_dirs(other / L"Games"));
  auto answer = call(ipc::command_table(), "add_custom_folder", Json{{"path", text(other / L"Games")}}, app_);
  std::error_code ec;
  fs::remove_all(other, ec);
  ASSERT_FALSE(answer.reply && answer.reply->ok);
  EXPECT_EQ(error_of(answer), std::string(k_other_profile_refusal));
  EXPECT_FALSE(platform::path_exists(fixture_.data().current() / L"custom_folders.json"));
}

TEST_F(CustomFolderStore, FileIsPrettyTheSameFolderTwiceGetsTwoIdsAndRemovalIsExact) {
  const std::string music = text(profile_ / L"Music");
  ASSERT_EQ(add(music, 100), "");
  const std::string id = store().load().value().at(0).id;
  EXPECT_EQ(read_text(store().file()), "[\n  {\n    \"id\": \"" + id + "\",\n    \"name\": \"Music\",\n    \"path\": " +
                                           Json(music).dump() + "\n  }\n]");
  std::string other_case = id;
  other_case[0] = 'C';
  auto refused = store().remove(other_case);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "没找到这个自定义目录");

  ASSERT_TRUE(store().remove(id));
  EXPECT_EQ(read_text(store().file()), "[]");
  ASSERT_EQ(add(music, 200), "");
  EXPECT_NE(store().load().value().at(0).id, id);
}

TEST_F(CustomFolderStore, AnUnreadableListIsAnErrorAndNeverWrittenOver) {
  const std::string bad_texts[] = {
      R"({"id": "custom_1", "name": "x", "path": "D:\\x"})",
      R"([{"id": "custom_1", "path": "D:\\x"}])",
      R"([{"id": "custom_1", "name": 7, "path": "D:\\x"}])",
      "[] trailing",
      "\xff\xfe not text",
  };
  ASSERT_TRUE(platform::make_dirs(data_));
  for (const auto& bad : bad_texts) {
    ASSERT_TRUE(platform::write_file(store().file(), bad));
    EXPECT_FALSE(store().load()) << bad;
    EXPECT_FALSE(store().remove("custom_1")) << bad;
    EXPECT_NE(add(text(profile_ / L"Music")), "") << bad;
    EXPECT_EQ(read_text(store().file()), bad) << "nothing is written over it";
  }
}

TEST_F(CustomFolderCommands, ListAddAndRemove) {
  const auto& table = ipc::command_table();

  auto listed = call(table, "list_custom_folders", Json::object(), app_);
  ASSERT_TRUE(listed.reply && listed.reply->ok);
  EXPECT_EQ(listed.reply->value, Json::array());

  const std::string music = text(profile_ / L"Music");
  auto added = call(table, "add_custom_folder", Json{{"path", music}}, app_);
  ASSERT_TRUE(added.reply && added.reply->ok) << error_of(added);
  EXPECT_TRUE(added.reply->value.is_null());
  EXPECT_EQ(error_of(call(table, "add_custom_folder", Json{{"path", "C:\\Windows\\Temp"}}, app_)),
            "这是 Windows 系统目录，搬走会导致系统无法正常运行");
  EXPECT_NE(error_of(call(table, "add_custom_folder", Json{{"path", 3}}, app_)).find("path"), std::string::npos);

  listed = call(table, "list_custom_folders", Json::object(), app_);
  ASSERT_EQ(listed.reply->value.size(), 1u);
  EXPECT_EQ(listed.reply->value[0].dump(),
            Json({{"id", listed.reply->value[0]["id"]}, {"name", "Music"}, {"path", music}}).dump());
  EXPECT_TRUE(platform::path_exists(fixture_.data().current() / L"custom_folders.json"));

  const std::string id = listed.reply->value[0]["id"].get<std::string>();
  EXPECT_EQ(error_of(call(table, "remove_custom_folder", Json{{"id", "custom_0"}}, app_)), "没找到这个自定义目录");
  auto removed = call(table, "remove_custom_folder", Json{{"id", id}}, app_);
  ASSERT_TRUE(removed.reply && removed.reply->ok) << error_of(removed);
  EXPECT_EQ(call(table, "list_custom_folders", Json::object(), app_).reply->value, Json::array());

  // A list that cannot be parsed is shown as the error it is, not as an empty list.
  ASSERT_TRUE(platform::write_file(fixture_.data().current() / L"custom_folders.json", "[{"));
  auto unreadable = call(table, "list_custom_folders", Json::object(), app_);
  EXPECT_TRUE(error_of(unreadable).starts_with("解析自定义目录失败 ")) << error_of(unreadable);
}

}  // namespace
}  // namespace marsolin::migration
