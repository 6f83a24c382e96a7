// The leftover removal and one-program commands through the command table,
// on fixture folders in the prefix's real roots: what the page sends and
// what it reads back, and the bridge's refusal of a request it cannot read.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "../ipc/call.h"
#include "common.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "support/fake_facts.h"
#include "support/services_app.h"
#include "support/fixture.h"

namespace marsolin::scanner::leftovers {
namespace {

namespace fs = std::filesystem;
using ipc::testing::call;
using ipc::testing::error_of;
using marsolin::testing::FixtureDir;
using marsolin::testing::write_text;
using testing::text;

struct Env {
  test_support::FakeFacts facts;
  FixtureDir data{"lo-cmd-data"};
  testing::RootFixtures fixtures;
  std::shared_ptr<ipc::AppHandle> app;
  std::wstring tag = std::to_wstring(::GetCurrentProcessId());
  Env() {
    ipc::Services s = test_support::services_with(facts);
    fs::path dir = data.path();
    s.cleaner.data_dir = [dir]() -> Result<fs::path> { return dir; };
    s.leftovers.data_directory = [dir] { return dir; };
    app = std::make_shared<test_support::ServicesApp>(std::move(s));
  }
  fs::path local_folder(const std::wstring& name) { return fixtures.add(*platform::local_app_data() / (name + tag)); }
  ipc::testing::Answer send(const std::string& name, Json args) {
    return call(ipc::command_table(), name, std::move(args), app);
  }
  // Where Wine's shell puts a recycled folder.
  std::optional<fs::path> trash() const { return marsolin::testing::wine_trash(); }
};

const Json& value_of(const ipc::testing::Answer& a) {
  static const Json none;
  return a.reply && a.reply->ok ? a.reply->value : none;
}

TEST(LeftoverCommands, AnEmptyRequestAnswersAnEmptyResult) {
  Env env;
  for (const char* name : {"delete_leftover_folders", "recycle_leftover_folders"}) {
    SCOPED_TRACE(name);
    auto a = env.send(name, Json{{"paths", Json::array()}});
    ASSERT_TRUE(a.reply && a.reply->ok) << error_of(a);
    EXPECT_EQ(value_of(a).dump(),
              R"({"deleted_count":0,"deleted_size":0,"failed_paths":[],"errors":[],"skipped_executables":[]})");
  }
}

TEST(LeftoverCommands, PathsThatAllFailAnswerWithTheirReasons) {
  Env env;
  FixtureDir outside{"lo-cmd-outside"};
  write_text(outside.path() / "keep.txt", "keep");
  const std::string away = text(outside.path());
  const std::string gone = text(*platform::local_app_data() / (L"MarsolinNeverMade-" + env.tag));
  struct Case {
    const char* command;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"delete_leftover_folders", {"路径不在允许的目录内: " + away, "无法读取 " + gone + ": "}},
      {"recycle_leftover_folders", {"路径不在可清理范围内", "目录已不存在"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto a = env.send(c.command, Json{{"paths", {away, gone}}});
    ASSERT_TRUE(a.reply && a.reply->ok) << error_of(a);
    const Json& r = value_of(a);
    EXPECT_EQ(r["deleted_count"], 0);
    EXPECT_EQ(r["failed_paths"], Json({away, gone}));
    ASSERT_EQ(r["errors"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(r["errors"][i].get<std::string>().starts_with(c.errors[i])) << r["errors"][i];
    }
  }
  EXPECT_TRUE(platform::path_exists(outside.path() / "keep.txt"));
}

TEST(LeftoverCommands, ARequestTheBridgeCannotReadDeletesNothing) {
  Env env;
  fs::path f = env.local_folder(L"MarsolinLeftoverCmd-Bad");
  write_text(f / "a.txt", "a");
  const std::string p = text(f);
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"delete_leftover_folders", Json{{"path", p}}, "invalid args `paths` for command `delete_leftover_folders`"},
      {"recycle_leftover_folders", Json::object(), "invalid args `paths` for command `recycle_leftover_folders`"},
      {"delete_leftover_folders", Json{{"paths", p}}, "invalid args `paths` for command `delete_leftover_folders`"},
      {"recycle_leftover_folders", Json{{"paths", {p, 7}}},
       "invalid args `paths` for command `recycle_leftover_folders`"},
      {"scan_leftovers_for_app", Json{{"appName", "x"}}, "invalid args `installLocation`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto a = env.send(c.command, c.args);
    ASSERT_TRUE(a.reply);
    EXPECT_FALSE(a.reply->ok);
    EXPECT_TRUE(error_of(a).starts_with(c.error)) << error_of(a);
  }
  EXPECT_TRUE(platform::path_exists(f / "a.txt"));
}

TEST(LeftoverCommands, RecyclingAndDeletingRemoveChosenFolders) {
  Env env;
  fs::path binned = env.local_folder(L"MarsolinLeftoverCmd-Bin");
  fs::path deleted = env.local_folder(L"MarsolinLeftoverCmd-Del");
  write_text(binned / "a.txt", "12345");
  write_text(deleted / "sub" / "b.txt", "123");
  // Where Wine's shell puts the recycled folder, removed afterwards.
  if (auto trash = env.trash()) {
    env.fixtures.add(*trash / "files" / binned.filename());
    env.fixtures.add(*trash / "info" / (binned.filename().native() + L".trashinfo"));
  }
  auto a = env.send("recycle_leftover_folders", Json{{"paths", {text(binned)}}});
  ASSERT_TRUE(a.reply && a.reply->ok) << error_of(a);
  EXPECT_EQ(value_of(a)["deleted_count"], 1);
  EXPECT_EQ(value_of(a)["deleted_size"], 5);
  EXPECT_FALSE(platform::path_exists(binned));

  auto d = env.send("delete_leftover_folders", Json{{"paths", {text(deleted)}}});
  ASSERT_TRUE(d.reply && d.reply->ok) << error_of(d);
  EXPECT_EQ(value_of(d)["deleted_count"], 1);
  EXPECT_EQ(value_of(d)["deleted_size"], 3);
  EXPECT_FALSE(platform::path_exists(deleted));
}

TEST(LeftoverCommands, AWhitelistOfArraysKeepsItsFolderAndLetsTheOthersGo) {
  Env env;
  fs::path kept = env.local_folder(L"MarsolinLeftoverCmd-Kept");
  fs::path gone = env.local_folder(L"MarsolinLeftoverCmd-Gone");
  write_text(kept / "a.txt", "a");
  write_text(gone / "b.txt", "bb");
  // The whole file and its entry each written as the array of their values.
  write_text(env.data.path() / "leftover_whitelist.json",
             Json::array({1, Json::array({Json::array({text(kept), "2026-01-02T03:04:05+00:00"})})}).dump());

  auto listed = env.send("list_leftover_whitelist", Json::object());
  ASSERT_TRUE(listed.reply && listed.reply->ok) << error_of(listed);
  EXPECT_EQ(value_of(listed), Json::array({Json{{"path", text(kept)}, {"addedAt", "2026-01-02T03:04:05+00:00"}}}));

  auto d = env.send("delete_leftover_folders", Json{{"paths", {text(kept), text(gone)}}});
  ASSERT_TRUE(d.reply && d.reply->ok) << error_of(d);
  const Json& r = value_of(d);
  EXPECT_EQ(r["deleted_count"], 1);
  EXPECT_EQ(r["deleted_size"], 2);
  EXPECT_EQ(r["failed_paths"], Json::array({text(kept)}));
  EXPECT_EQ(r["errors"], Json::array({"路径受用户白名单保护: " + text(kept)}));
  EXPECT_TRUE(platform::path_exists(kept / "a.txt"));
  EXPECT_FALSE(platform::path_exists(gone));
}

TEST(LeftoverCommands, TheOneProgramScanAnswersABareList) {
  Env env;
  fs::path f = env.local_folder(L"Qzvorbitanium");
  write_text(f / "settings.ini", "x=1");
  const std::string name = "Qzvorbitanium" + platform::to_utf8(env.tag);

  auto found = env.send("scan_leftovers_for_app", Json{{"appName", name}, {"installLocation", ""}});
  ASSERT_TRUE(found.reply && found.reply->ok) << error_of(found);
  const Json& rows = value_of(found);
  ASSERT_TRUE(rows.is_array());
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  // As the disk spells it, so the folder keeps its name in the bin.
  EXPECT_EQ(rows[0]["path"], text(f));
  EXPECT_EQ(rows[0]["size"], 3);
  auto trash = env.trash();
  ASSERT_TRUE(trash) << "no XDG_DATA_HOME: the recycle bin cannot be found";
  for (const auto& name : {f.filename().native(), platform::to_wide(platform::lower_full(text(f.filename())))}) {
    env.fixtures.add(*trash / "files" / name);
    env.fixtures.add(*trash / "info" / (name + L".trashinfo"));
  }
  auto binned = env.send("recycle_leftover_folders", Json{{"paths", {rows[0]["path"]}}});
  ASSERT_TRUE(binned.reply && binned.reply->ok) << error_of(binned);
  EXPECT_EQ(value_of(binned)["deleted_count"], 1);
  std::vector<std::wstring> names;
  (void)platform::list_folder(*trash / "files", [&](const platform::WalkEntry& e) {
    if (platform::lower_full(platform::to_utf8(e.name)) == platform::lower_full(text(f.filename()))) {
      names.emplace_back(e.name);
    }
    return platform::WalkStep::skip;
  });
  EXPECT_EQ(names, std::vector<std::wstring>{f.filename().native()});

  auto none = env.send("scan_leftovers_for_app",
                       Json{{"appName", "Plimbrowse Ghost" + platform::to_utf8(env.tag)}, {"installLocation", ""}});
  ASSERT_TRUE(none.reply && none.reply->ok) << error_of(none);
  EXPECT_EQ(value_of(none), Json::array());
}

}  // namespace
}  // namespace marsolin::scanner::leftovers
