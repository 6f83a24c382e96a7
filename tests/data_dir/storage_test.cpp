#include <gtest/gtest.h>

#include "core/json.h"
#include "data_dir/data_dir.h"
#include "data_dir/legacy_migration.h"
#include "platform/files.h"
#include "runtime/portable_files.h"
#include "support/app_fixture.h"
#include "../ipc/call.h"

namespace marsolin::data_dir {
namespace {

namespace fs = std::filesystem;
using runtime::path_text;
using testing::AppFixture;
using testing::Distribution;
using testing::read_text;
using testing::write_text;

ipc::testing::Answer call(AppFixture& f, const std::string& name) {
  return ipc::testing::call(ipc::command_table(), name, Json::object(), f.app());
}

Json info(AppFixture& f) {
  auto a = call(f, "get_storage_location_info");
  EXPECT_TRUE(a.reply && a.reply->ok);
  return a.reply ? a.reply->value : Json();
}

Json diagnostic(AppFixture& f) {
  auto a = call(f, "get_storage_write_diagnostic");
  EXPECT_TRUE(a.reply && a.reply->ok);
  return a.reply ? a.reply->value : Json();
}

std::string state_text(const fs::path& source) {
  return "{\n  \"schema_version\": 1,\n  \"completed\": true,\n  \"source_directory\": " +
         Json(path_text(source)).dump() + "\n}";
}

TEST(StorageInfo, InstalledDefaults) {
  AppFixture f(Distribution::installed_uninstaller, "st");
  Json expected = {{"distribution_channel", "installer"},
                   {"config_directory", path_text(f.legacy_base() / L"config")},
                   {"config_file", path_text(f.legacy_base() / L"config" / L"config.json")},
                   {"default_data_directory", path_text(f.installed_data())},
                   {"current_data_directory", path_text(f.installed_data())},
                   {"data_directory_is_custom", false},
                   {"data_directory_refusal", nullptr},
                   {"portable_root", nullptr},
                   {"webview_data_directory", nullptr},
                   {"legacy_data_directory", nullptr},
                   {"can_write", true},
                   {"migration_available", false},
                   {"migration_completed", false}};
  EXPECT_EQ(info(f).dump(), expected.dump());
  EXPECT_EQ(diagnostic(f).dump(), Json({{"portable_root", nullptr},
                                        {"preferred_data_directory", path_text(f.installed_data())},
                                        {"preferred_writable", true},
                                        {"fell_back_to_app_data", false},
                                        {"active_writable", true},
                                        {"reason", nullptr}})
                                      .dump());
}

TEST(StorageInfo, PortableCopy) {
  AppFixture f(Distribution::portable_manifest, "st");
  Json i = info(f);
  EXPECT_EQ(i["distribution_channel"], "portable");
  EXPECT_EQ(i["portable_root"], path_text(f.exe_dir));
  EXPECT_EQ(i["config_file"], path_text(f.exe_dir / L"config" / L"config.json"));
  EXPECT_EQ(i["webview_data_directory"], path_text(f.exe_dir / L"webview"));
  EXPECT_EQ(i["legacy_data_directory"], path_text(f.legacy_base()));
  EXPECT_EQ(i["migration_available"], false);
}

TEST(StorageInfo, CustomOnlyWhenTheFolderDiffers) {
  AppFixture f(Distribution::installed_uninstaller, "st");
  std::string same = path_text(f.installed_data()) + "\\";
  for (auto& c : same) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  write_text(f.legacy_base() / L"config" / L"config.json", data_dir_config_text({same, std::nullopt}));
  EXPECT_EQ(info(f)["data_directory_is_custom"], false);
  f.reset_data_dir();
  write_text(f.legacy_base() / L"config" / L"config.json",
             data_dir_config_text({path_text(f.root() / L"custom"), std::nullopt}));
  EXPECT_EQ(info(f)["data_directory_is_custom"], true);
}

TEST(StorageInfo, MigrationAvailability) {
  struct Case {
    const char* what;
    Distribution distribution;
    std::function<void(const AppFixture&)> arrange;
    bool available, completed;
  };
  const Case cases[] = {
      {"portable, old logs directly in the legacy folder", Distribution::portable_marker,
       [](const AppFixture& f) { write_text(f.legacy_base() / L"logs" / L"a.json", "{}"); }, true, false},
      {"portable, old history in the legacy data folder", Distribution::portable_marker,
       [](const AppFixture& f) { write_text(f.legacy_base() / L"data" / L"install_history.json", "[]"); }, true, false},
      {"portable, a newer state version", Distribution::portable_marker,
       [](const AppFixture& f) {
         write_text(f.legacy_base() / L"logs" / L"a.json", "{}");
         write_text(migration_state_file(f.portable_data()),
                    R"({"schema_version":2,"completed":true,"source_directory":"x"})");
       },
       true, false},
      {"installed, a state that says done", Distribution::installed_uninstaller,
       [](const AppFixture& f) { write_text(migration_state_file(f.installed_data()), state_text(f.legacy_base())); },
       false, true},
  };
  for (const auto& c : cases) {
    AppFixture f(c.distribution, "st");
    c.arrange(f);
    // A folder of the user's own: its resolution runs no migration.
    bool portable = c.distribution == Distribution::portable_marker;
    write_text((portable ? f.exe_dir : f.legacy_base()) / L"config" / L"config.json",
               data_dir_config_text({path_text(f.root() / L"custom"), std::nullopt}));
    Json i = info(f);
    EXPECT_EQ(i["migration_available"], c.available) << c.what;
    EXPECT_EQ(i["migration_completed"], c.completed) << c.what;
  }
}

TEST(StorageInfo, ReportsAvailableMigrationThenCompleted) {
  AppFixture f(Distribution::portable_marker, "st");
  // The data directory is resolved onto a custom folder first, so that its
  // resolution does not run the migration itself.
  write_text(f.exe_dir / L"config" / L"config.json",
             data_dir_config_text({path_text(f.root() / L"custom"), std::nullopt}));
  write_text(f.legacy_base() / L"logs" / L"a.json", "{}");
  Json before = info(f);
  EXPECT_EQ(before["migration_available"], true);
  EXPECT_EQ(before["migration_completed"], false);
  auto a = call(f, "migrate_legacy_portable_data");
  ASSERT_TRUE(a.reply && a.reply->ok) << ipc::testing::error_of(a);
  EXPECT_EQ(a.reply->value["migration_available"], false);
  EXPECT_EQ(a.reply->value["migration_completed"], true);
  EXPECT_EQ(read_text(f.portable_data() / L"logs" / L"a.json"), "{}");
  EXPECT_EQ(read_text(migration_state_file(f.portable_data())), state_text(f.legacy_base()));
}

TEST(StorageInfo, MigrationCommandRefusals) {
  {
    AppFixture f(Distribution::installed_uninstaller, "st");
    write_text(f.legacy_base() / L"logs" / L"a.json", "{}");
    auto a = call(f, "migrate_legacy_portable_data");
    EXPECT_EQ(ipc::testing::error_of(a), "只有便携版支持迁移旧版 AppData 数据。");
  }
  {
    AppFixture f(Distribution::portable_marker, "st");
    f.lose_local_app_data();
    EXPECT_EQ(ipc::testing::error_of(call(f, "migrate_legacy_portable_data")), "无法确定旧版 AppData 数据目录。");
  }
  {
    AppFixture f(Distribution::portable_marker, "st");
    auto a = call(f, "migrate_legacy_portable_data");
    ASSERT_TRUE(a.reply && a.reply->ok);
    EXPECT_EQ(a.reply->value["migration_completed"], false);
    EXPECT_FALSE(platform::path_exists(migration_state_file(f.portable_data())));
  }
}

TEST(StorageDiagnostic, PortableFallbackAndCustomFolders) {
  {
    AppFixture f(Distribution::portable_marker, "st");
    write_text(f.portable_data(), "a file in the way");
    Json d = diagnostic(f);
    EXPECT_EQ(d["preferred_writable"], false);
    EXPECT_EQ(d["fell_back_to_app_data"], true);
    EXPECT_EQ(d["active_writable"], true);
    EXPECT_EQ(d["reason"], "便携目录不可写，数据已临时保存到 " + path_text(f.installed_data()));
    EXPECT_EQ(d["portable_root"], path_text(f.exe_dir));
  }
  {
    AppFixture f(Distribution::portable_marker, "st");
    write_text(f.portable_data(), "a file in the way");
    write_text(f.exe_dir / L"config" / L"config.json",
               data_dir_config_text({path_text(f.root() / L"other drive"), std::nullopt}));
    Json d = diagnostic(f);
    EXPECT_EQ(d["preferred_writable"], false);
    EXPECT_EQ(d["fell_back_to_app_data"], false);
    EXPECT_EQ(d["reason"], nullptr);
  }
  {
    AppFixture f(Distribution::installed_uninstaller, "st");
    write_text(f.root() / L"blocked", "a file");
    write_text(f.legacy_base() / L"config" / L"config.json",
               data_dir_config_text({path_text(f.root() / L"blocked"), std::nullopt}));
    Json d = diagnostic(f);
    EXPECT_EQ(d["preferred_writable"], true);
    EXPECT_EQ(d["active_writable"], false);
    EXPECT_EQ(info(f)["can_write"], false);
  }
}

TEST(LegacyMigration, CopiesOnceFromBothPlaces) {
  AppFixture f(Distribution::portable_marker, "st");
  fs::path legacy = f.legacy_base(), target = f.root() / L"target";
  write_text(legacy / L"install_history.json", "history");
  write_text(legacy / L"logs" / L"same.json", "from the base");
  write_text(legacy / L"data" / L"logs" / L"same.json", "from data");
  write_text(legacy / L"data" / L"leftover_whitelist.json", "whitelist");
  ASSERT_TRUE(run_legacy_appdata_migration(legacy, target));
  EXPECT_EQ(read_text(target / L"install_history.json"), "history");
  EXPECT_EQ(read_text(target / L"logs" / L"same.json"), "from the base");
  EXPECT_EQ(read_text(target / L"leftover_whitelist.json"), "whitelist");
  EXPECT_EQ(read_text(migration_state_file(target)), state_text(legacy));

  write_text(legacy / L"reg_backups" / L"new.reg", "later");
  ASSERT_TRUE(run_legacy_appdata_migration(legacy, target));
  EXPECT_FALSE(platform::path_exists(target / L"reg_backups"));

  // A state with a byte-order mark does not count: the copy runs again.
  write_text(migration_state_file(target), "\xEF\xBB\xBF" + state_text(legacy));
  write_text(target / L"install_history.json", "changed since");
  ASSERT_TRUE(run_legacy_appdata_migration(legacy, target));
  EXPECT_EQ(read_text(target / L"reg_backups" / L"new.reg"), "later");
  EXPECT_EQ(read_text(target / L"install_history.json"), "changed since");
  EXPECT_EQ(read_text(migration_state_file(target)), state_text(legacy));
}

TEST(LegacyMigration, FailureWritesNoState) {
  AppFixture f(Distribution::portable_marker, "st");
  fs::path legacy = f.legacy_base(), target = f.root() / L"target";
  ASSERT_TRUE(run_legacy_appdata_migration(legacy, target));  // nothing there yet
  EXPECT_FALSE(platform::path_exists(migration_state_file(target)));
  write_text(legacy / L"install_history.json", "history");
  write_text(legacy / L"logs" / L"locked.json", "busy");
  {
    testing::LockedFile lock(legacy / L"logs" / L"locked.json");
    auto failed = run_legacy_appdata_migration(legacy, target);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("复制文件 ")) << failed.error();
  }
  EXPECT_EQ(read_text(target / L"install_history.json"), "history");
  EXPECT_FALSE(platform::path_exists(migration_state_file(target)));
}

}  // namespace
}  // namespace marsolin::data_dir
