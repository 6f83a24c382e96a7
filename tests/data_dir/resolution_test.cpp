#include <gtest/gtest.h>

#include <windows.h>

#include "core/json.h"
#include "data_dir/data_dir.h"
#include "data_dir/legacy_migration.h"
#include "data_dir/local_data.h"
#include "platform/files.h"
#include "platform/text.h"
#include "runtime/portable_files.h"
#include "support/app_fixture.h"
#include "support/fixture.h"
#include "../ipc/call.h"

namespace marsolin::data_dir {
namespace {

namespace fs = std::filesystem;
using runtime::path_text;
using testing::AppFixture;
using testing::Distribution;
using testing::read_text;
using testing::write_text;

std::string config_text(const std::string& dir, bool relative) {
  return "{\n  \"data_dir\": " + Json(dir).dump() + ",\n  \"data_dir_mode\": " + (relative ? "\"relative\"" : "null") +
         "\n}";
}

fs::path portable_config(const AppFixture& f) { return f.exe_dir / L"config" / L"config.json"; }
fs::path installed_config(const AppFixture& f) { return f.legacy_base() / L"config" / L"config.json"; }

TEST(ConfigFile, ReadsAndWrites) {
  struct Case {
    std::string text;
    bool parses;
    std::optional<std::string> mode;
  };
  const Case cases[] = {
      {R"({"data_dir":"D:\\Data","data_dir_mode":null})", true, std::nullopt},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"data_dir\":\"data\"}", true, std::nullopt},
      {R"({"data_dir":"data","data_dir_mode":"relative","theme":"dark"})", true, "relative"},
      {R"({"data_dir":"a","data_dir":"b"})", false, std::nullopt},
      {R"({"data_dir_mode":null})", false, std::nullopt},
      {R"({"data_dir":5})", false, std::nullopt},
      {R"({"data_dir":"a","data_dir_mode":1})", false, std::nullopt},
      {R"({"data_dir":"a"} {})", false, std::nullopt},
      {"\xFF{\"data_dir\":\"a\"}", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_data_dir_config(c.text);
    ASSERT_EQ(parsed.has_value(), c.parses) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->data_dir_mode, c.mode) << c.text;
    }
  }
  EXPECT_EQ(data_dir_config_text({"C:\\数据\\\"x\"", std::nullopt}), config_text("C:\\数据\\\"x\"", false));
  EXPECT_EQ(data_dir_config_text({"data", "relative"}), config_text("data", true));
}

TEST(ConfigFile, AbsolutePaths) {
  const std::pair<const char*, bool> cases[] = {
      {"D:\\Data", true},        {"d:/Data", true},        {"\\\\server\\share\\Data", true},
      {"\\\\?\\D:\\Data", true}, {"//server/share", true}, {"D:Data", false},
      {"\\Data", false},         {"Data", false},          {"", false},
      {"1:\\Data", false},
  };
  for (const auto& [text, absolute] : cases) EXPECT_EQ(is_absolute_path_text(text), absolute) << text;
}

TEST(Resolution, InstalledWithoutConfiguration) {
  AppFixture f(Distribution::installed_uninstaller, "dd");
  EXPECT_EQ(f.data().current(), f.installed_data());
  EXPECT_TRUE(platform::is_folder(f.installed_data()));
  EXPECT_EQ(read_text(installed_config(f)), config_text(path_text(f.installed_data()), false));
}

TEST(Resolution, PortableWithoutConfigurationAndMovedAway) {
  AppFixture f(Distribution::portable_manifest, "dd");
  EXPECT_EQ(f.data().current(), f.portable_data());
  EXPECT_TRUE(platform::is_folder(f.portable_data()));
  EXPECT_EQ(read_text(portable_config(f)), config_text("data", true));
  // The relative record keeps the data inside the portable folder wherever it goes.
  f.exe_dir = f.root() / L"moved";
  f.exe = f.exe_dir / L"Marsolin.exe";
  write_text(f.exe, "x");
  write_text(f.exe_dir / L"Corvalde.portable", "");
  write_text(f.exe_dir / L"config" / L"config.json",
             read_text(f.root() / L"程序 folder" / L"app" / L"config" / L"config.json"));
  f.reset_data_dir();
  EXPECT_EQ(f.data().current(), f.exe_dir / L"data");
}

TEST(Resolution, ConfiguredFolders) {
  struct Case {
    const char* what;
    Distribution distribution;
    std::function<std::string(const AppFixture&)> config;
    std::function<fs::path(const AppFixture&)> expected;
    std::function<std::string(const AppFixture&)> rewritten;
  };
  auto portable_default = [](const AppFixture& f) { return f.portable_data(); };
  auto installed_default = [](const AppFixture& f) { return f.installed_data(); };
  auto relative_record = [](const AppFixture&) { return config_text("data", true); };
  auto installed_record = [](const AppFixture& f) { return config_text(path_text(f.installed_data()), false); };
  const Case cases[] = {
      {"portable, capital Data", Distribution::portable_marker,
       [](const AppFixture&) { return config_text("Data", true); }, portable_default, relative_record},
      {"installed, relative pair", Distribution::installed_uninstaller,
       [](const AppFixture&) { return config_text("data", true); }, installed_default, installed_record},
      {"installed, custom absolute folder", Distribution::installed_uninstaller,
       [](const AppFixture& f) { return config_text(path_text(f.root() / L"自定义"), false); },
       [](const AppFixture& f) { return f.root() / L"自定义"; },
       [](const AppFixture& f) { return config_text(path_text(f.root() / L"自定义"), false); }},
      {"installed, legacy base folder in other case with a trailing slash", Distribution::installed_uninstaller,
       [](const AppFixture& f) {
         std::string text = path_text(f.legacy_base()) + "\\";
         for (auto& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
         return config_text(text, false);
       },
       installed_default, installed_record},
      {"portable, the fallback folder maps back", Distribution::portable_marker,
       [](const AppFixture& f) { return config_text(path_text(f.installed_data()), false); }, portable_default,
       relative_record},
      {"two byte-order marks and no mode", Distribution::installed_uninstaller,
       [](const AppFixture& f) {
         return "\xEF\xBB\xBF\xEF\xBB\xBF{\"data_dir\": " + Json(path_text(f.root() / L"bom")).dump() + "}";
       },
       [](const AppFixture& f) { return f.root() / L"bom"; },
       [](const AppFixture& f) { return config_text(path_text(f.root() / L"bom"), false); }},
  };
  for (const auto& c : cases) {
    AppFixture f(c.distribution, "dd");
    bool portable = c.distribution != Distribution::installed_uninstaller;
    fs::path config = portable ? portable_config(f) : installed_config(f);
    write_text(config, c.config(f));
    EXPECT_EQ(f.data().current(), c.expected(f)) << c.what;
    EXPECT_EQ(read_text(config), c.rewritten(f)) << c.what;
  }
}

// "config.json" is the user's to write: a folder it names is judged as a
// move's target is, and a refused one is neither made nor written.
TEST(Resolution, AConfiguredFolderWhereOnlyAdministratorsWriteIsRefused) {
  const std::string pid = std::to_string(::GetCurrentProcessId());
  for (const std::string& folder : {"C:\\windows\\system32\\probe_cfg_data_" + pid,
                                    "C:\\Program Files\\probe_cfg_data_" + pid, std::string("C:\\windows")}) {
    AppFixture f(Distribution::installed_uninstaller, "dd");
    write_text(installed_config(f), config_text(folder, false));
    EXPECT_EQ(f.data().current(), f.installed_data()) << folder;
    EXPECT_FALSE(platform::path_exists(fs::path(platform::to_wide(folder)) / L"custom_folders.json")) << folder;
    if (folder != "C:\\windows") {
      EXPECT_FALSE(platform::path_exists(platform::to_wide(folder))) << folder;
    }
    EXPECT_EQ(read_text(installed_config(f)), config_text(folder, false)) << "kept, so the reason shows again";
    auto a = ipc::testing::call(ipc::command_table(), "get_storage_location_info", Json::object(), f.app());
    ASSERT_TRUE(a.reply && a.reply->ok);
    std::string reason = a.reply->value["data_directory_refusal"].get<std::string>();
    EXPECT_TRUE(reason.starts_with("配置中的数据目录不能放在这里（")) << reason;
    EXPECT_TRUE(reason.ends_with("），已改用默认目录: " + folder)) << reason;
    EXPECT_EQ(a.reply->value["current_data_directory"], path_text(f.installed_data()));

    // Choosing another folder takes the reason away.
    auto changed = f.data().change_to(path_text(f.root() / L"chosen"));
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_FALSE(f.data().configured_refusal());
  }
}

TEST(Resolution, UnparsableConfigurationIsKeptAsBad) {
  AppFixture f(Distribution::installed_uninstaller, "dd");
  write_text(installed_config(f), "{\"data_dir\": \"D:\\\\Custom\"");  // cut off
  EXPECT_EQ(f.data().current(), f.installed_data());
  EXPECT_EQ(read_text(installed_config(f).wstring() + L".bad"), "{\"data_dir\": \"D:\\\\Custom\"");
  EXPECT_EQ(read_text(installed_config(f)), config_text(path_text(f.installed_data()), false));

  // Broken again later: the first kept copy stays, the second goes beside it.
  write_text(installed_config(f), "second broken");
  f.reset_data_dir();
  EXPECT_EQ(f.data().current(), f.installed_data());
  EXPECT_EQ(read_text(installed_config(f).wstring() + L".bad"), "{\"data_dir\": \"D:\\\\Custom\"");
  EXPECT_EQ(read_text(installed_config(f).wstring() + L".bad.2"), "second broken");
}

TEST(Resolution, InstalledFallsBackToTheLegacyConfiguration) {
  AppFixture f(Distribution::installed_uninstaller, "dd");
  write_text(f.legacy_base() / L"config.json", config_text(path_text(f.root() / L"old choice"), false));
  EXPECT_EQ(f.data().current(), f.root() / L"old choice");
  EXPECT_EQ(read_text(installed_config(f)), config_text(path_text(f.root() / L"old choice"), false));
  EXPECT_TRUE(platform::path_exists(f.legacy_base() / L"config.json"));  // never changed
}

TEST(Resolution, PortableCopiesTheLegacyPortableConfiguration) {
  AppFixture f(Distribution::portable_marker, "dd");
  std::string legacy = "\xEF\xBB\xBF" + config_text(path_text(f.root() / L"chosen"), false);
  write_text(f.legacy_base() / L"config" / L"config.json", legacy);
  EXPECT_EQ(f.data().current(), f.root() / L"chosen");
  EXPECT_EQ(read_text(f.legacy_base() / L"config" / L"config.json"), legacy);
  EXPECT_EQ(read_text(portable_config(f)), config_text(path_text(f.root() / L"chosen"), false));
}

TEST(Resolution, UnwritableFolders) {
  {
    // A file where the portable data folder belongs: the fallback is used and
    // recorded, and the next start tries the portable folder first again.
    AppFixture f(Distribution::portable_marker, "dd");
    write_text(f.portable_data(), "in the way");
    EXPECT_EQ(f.data().current(), f.installed_data());
    EXPECT_EQ(read_text(portable_config(f)), config_text(path_text(f.installed_data()), false));
    ASSERT_TRUE(platform::delete_file(f.portable_data()));
    f.reset_data_dir();
    EXPECT_EQ(f.data().current(), f.portable_data());
  }
  {
    AppFixture f(Distribution::installed_uninstaller, "dd");
    write_text(f.root() / L"blocked", "a file");
    write_text(installed_config(f), config_text(path_text(f.root() / L"blocked"), false));
    EXPECT_EQ(f.data().current(), f.root() / L"blocked");  // stays in use
  }
}

TEST(Resolution, NoBaseFolderUsesTheWorkingDirectory) {
  AppFixture f(Distribution::installed_uninstaller, "dd");
  testing::WorkingDirectory cwd(f.root());
  f.lose_local_app_data();
  EXPECT_EQ(f.data().current(), fs::path(L"."));
  EXPECT_FALSE(f.data().save_config(L"."));
  EXPECT_EQ(f.data().save_config(L".").error(), "无法确定配置文件路径");
}

TEST(Resolution, FirstCommandResolves) {
  AppFixture f(Distribution::portable_marker, "dd");
  auto a = ipc::testing::call(ipc::command_table(), "get_data_directory", Json::object(), f.app());
  ASSERT_TRUE(a.reply && a.reply->ok);
  EXPECT_EQ(a.reply->value, path_text(f.portable_data()));
}

TEST(LegacyCopy, InstalledCopiesOnceAndClearedItemsStayCleared) {
  AppFixture f(Distribution::installed_uninstaller, "dd");
  write_text(f.legacy_base() / L"install_history.json", "old history");
  write_text(f.legacy_base() / L"logs" / L"cleanup_1.json", "old log");
  write_text(f.legacy_base() / L"migration_records.json", "not a data item");
  write_text(f.installed_data() / L"logs" / L"cleanup_1.json", "newer log");
  EXPECT_EQ(f.data().current(), f.installed_data());
  EXPECT_EQ(read_text(f.installed_data() / L"install_history.json"), "old history");
  EXPECT_EQ(read_text(f.installed_data() / L"logs" / L"cleanup_1.json"), "newer log");
  EXPECT_FALSE(platform::path_exists(f.installed_data() / L"migration_records.json"));

  auto cleared = clear_data_items(f.data().current(), {"install_history"});
  EXPECT_EQ(cleared.cleared_items, 1u);
  // Without a configuration the next resolution lands on the default folder
  // again and reaches the legacy copy, which must find its record.
  (void)platform::delete_file(installed_config(f));
  f.reset_data_dir();
  EXPECT_EQ(f.data().current(), f.installed_data());
  EXPECT_FALSE(platform::path_exists(f.installed_data() / L"install_history.json"));
  EXPECT_TRUE(platform::path_exists(f.legacy_base() / L"install_history.json"));  // never removed there
}

TEST(CopyDataItems, MergesWithoutOverwritingAndStopsAtTheFirstFailure) {
  AppFixture f(Distribution::installed_uninstaller, "dd");
  fs::path from = f.root() / L"from", to = f.root() / L"to";
  write_text(from / L"install_history.json", "new");
  write_text(from / L"leftover_whitelist.json", "list");
  write_text(from / L"logs" / L"a.json", "a");
  write_text(from / L"logs" / L"b.json", "b");
  write_text(from / L"reg_backups" / L"x.reg", "locked");
  write_text(from / L"driver_backups" / L"d.txt", "d");
  write_text(to / L"install_history.json", "kept");
  write_text(to / L"logs" / L"a.json", "kept a");
  {
    testing::LockedFile lock(from / L"reg_backups" / L"x.reg");
    auto copied = copy_data_items(from, to);
    ASSERT_FALSE(copied);
    EXPECT_TRUE(copied.error().starts_with("复制文件 " + path_text(from / L"reg_backups" / L"x.reg") + " 失败: "))
        << copied.error();
  }
  EXPECT_EQ(read_text(to / L"install_history.json"), "kept");
  EXPECT_EQ(read_text(to / L"leftover_whitelist.json"), "list");
  EXPECT_EQ(read_text(to / L"logs" / L"a.json"), "kept a");
  EXPECT_EQ(read_text(to / L"logs" / L"b.json"), "b");
  EXPECT_FALSE(platform::path_exists(to / L"driver_backups"));
  ASSERT_TRUE(copy_data_items(from, to));
  EXPECT_EQ(read_text(to / L"driver_backups" / L"d.txt"), "d");
}

TEST(CopyDataItems, ALinkedItemAndLinksInsideAreLeftOutAndNamed) {
  AppFixture f(Distribution::installed_uninstaller, "dd");
  fs::path from = f.root() / L"from", to = f.root() / L"to", elsewhere = f.root() / L"elsewhere";
  write_text(elsewhere / L"logs" / L"cleanup_1.json", "linked log");
  write_text(elsewhere / L"private" / L"secret.txt", "never copied");
  write_text(from / L"reg_backups" / L"a.reg", "a");
  testing::make_dir_link(elsewhere / L"logs", from / L"logs");
  testing::make_dir_link(elsewhere / L"private", from / L"reg_backups" / L"inner link");

  auto copied = copy_data_items(from, to);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_FALSE(platform::path_exists(to / L"logs"));
  EXPECT_EQ(read_text(to / L"reg_backups" / L"a.reg"), "a");
  EXPECT_FALSE(platform::path_exists(to / L"reg_backups" / L"inner link"));
  EXPECT_EQ(*copied, (NotCopied{from / L"logs", from / L"reg_backups" / L"inner link"}));
  EXPECT_EQ(not_copied_text(*copied),
            "未复制的链接: " + path_text(from / L"logs") + "、" + path_text(from / L"reg_backups" / L"inner link"));
  EXPECT_EQ(read_text(elsewhere / L"logs" / L"cleanup_1.json"), "linked log");
}

// Each place the legacy copies read from, planted with a link to a folder
// the user could not read: nothing of it arrives in the data directory.
TEST(LegacyCopy, NoLinkInALegacySourceIsReadThrough) {
  struct Case {
    const char* what;
    Distribution distribution;
    fs::path (*link)(const AppFixture&);     // where the link is planted
    fs::path (*arrived)(const AppFixture&);  // what must not appear
  };
  const Case cases[] = {
      {"installed, an item", Distribution::installed_uninstaller,
       [](const AppFixture& f) { return f.legacy_base() / L"reg_backups"; },
       [](const AppFixture& f) { return f.installed_data() / L"reg_backups" / L"secret.reg"; }},
      {"installed, a folder inside an item", Distribution::installed_uninstaller,
       [](const AppFixture& f) { return f.legacy_base() / L"logs" / L"deep"; },
       [](const AppFixture& f) { return f.installed_data() / L"logs" / L"deep" / L"secret.reg"; }},
      {"portable, an item", Distribution::portable_marker,
       [](const AppFixture& f) { return f.legacy_base() / L"reg_backups"; },
       [](const AppFixture& f) { return f.portable_data() / L"reg_backups" / L"secret.reg"; }},
      {"portable, the nested data folder", Distribution::portable_marker,
       [](const AppFixture& f) { return f.legacy_base() / L"data"; },
       [](const AppFixture& f) { return f.portable_data() / L"secret.reg"; }},
      {"portable, the legacy folder itself", Distribution::portable_marker,
       [](const AppFixture& f) { return f.legacy_base(); },
       [](const AppFixture& f) { return f.portable_data() / L"secret.reg"; }},
      {"portable, the legacy configuration's folder", Distribution::portable_marker,
       [](const AppFixture& f) { return f.legacy_base() / L"config"; },
       [](const AppFixture& f) { return portable_config(f).parent_path() / L"secret.reg"; }},
  };
  for (const auto& c : cases) {
    AppFixture f(c.distribution, "dd");
    fs::path admin_only = f.root() / L"admin only";
    write_text(admin_only / L"secret.reg", "secret");
    write_text(admin_only / L"install_history.json", "secret");
    write_text(admin_only / L"config.json", config_text(path_text(f.root() / L"steered"), false));
    write_text(f.legacy_base() / L"logs" / L"cleanup_1.json", "old log");
    fs::path link = c.link(f);
    if (link == f.legacy_base()) {
      fs::remove_all(link);
    }
    testing::make_dir_link(admin_only, link);

    fs::path data = f.data().current();
    EXPECT_TRUE(data == f.installed_data() || data == f.portable_data()) << c.what << ": " << path_text(data);
    EXPECT_FALSE(platform::path_exists(c.arrived(f))) << c.what;
    EXPECT_FALSE(platform::path_exists(data / L"install_history.json")) << c.what;
    EXPECT_FALSE(platform::path_exists(f.root() / L"steered")) << c.what;
    EXPECT_EQ(read_text(admin_only / L"secret.reg"), "secret") << c.what;
  }
}

TEST(ProbeDirWritable, LeavesTheFolderWithoutAProbe) {
  AppFixture f(Distribution::installed_uninstaller, "dd");
  fs::path folder = f.root() / L"a" / L"b";
  ASSERT_TRUE(probe_dir_writable(folder));
  EXPECT_TRUE(platform::is_folder(folder));
  EXPECT_FALSE(*platform::folder_has_entries(folder));
  write_text(f.root() / L"file", "");
  auto refused = probe_dir_writable(f.root() / L"file");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("无法创建目录 ")) << refused.error();
}

}  // namespace
}  // namespace marsolin::data_dir
