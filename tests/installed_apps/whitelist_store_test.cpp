// The leftover whitelist store: adding and removing under its lock, the
// file format (also read by Python's json in the test driver), concurrent
// changes with readers, and a folder kept through a link.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>

#include "cleaner/leftover_safety.h"
#include "cleaner/leftover_whitelist_store.h"
#include "cleaner/path_judge.h"
#include "cleaner/permanent_delete.h"
#include "commands/leftovers.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/services_app.h"

namespace marsolin::scanner {
namespace {

namespace fs = std::filesystem;
std::string u(const fs::path& p) { return platform::to_utf8(p.native()); }
// A folder as the system names it, letter case and links resolved.
std::string on_disk(const fs::path& p) { return whitelist_display_path(u(platform::final_path(p).value())); }

// Where the driver script reads the files this test leaves for Python.
const fs::path k_python_out = L"C:\\marsolin-test\\installed_apps\\out";

void keep_for_python(const fs::path& file, const std::wstring& name) {
  (void)platform::make_dirs(k_python_out);
  ASSERT_TRUE(::CopyFileW(file.c_str(), (k_python_out / name).c_str(), FALSE)) << u(file);
}

class WhitelistStore : public ::testing::Test {
 protected:
  fs::path file() const { return data_ / L"leftover_whitelist.json"; }
  std::string bytes() const { return platform::read_file(file()).value(); }

  testing::FixtureDir scratch_{"whitelist"};
  fs::path data_ = scratch_.path() / L"data";
};

TEST(Rfc3339, FractionOnlyWhenNotZero) {
  EXPECT_EQ(rfc3339_utc(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(1'700'000'000'000'000'000), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(rfc3339_utc(1'500'000'000), "1970-01-01T00:00:01.500+00:00");
  EXPECT_EQ(rfc3339_utc(1'000'001'000), "1970-01-01T00:00:01.000001+00:00");
  EXPECT_EQ(rfc3339_utc(1'000'000'123), "1970-01-01T00:00:01.000000123+00:00");
  EXPECT_EQ(rfc3339_utc(951'782'400'000'000'000), "2000-02-29T00:00:00+00:00");
}

TEST_F(WhitelistStore, EverySpellingOfAFolderKeepsOneEntry) {
  auto list = load_leftover_whitelist(data_);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(platform::path_exists(file()));

  auto relative = add_to_whitelist(data_, "Kept\\x");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), "白名单路径必须是绝对路径: Kept\\x");
  std::string missing = u(scratch_.path() / L"missing");
  auto gone = add_to_whitelist(data_, missing);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("无法确认白名单路径 " + missing + ": ")) << gone.error();
  EXPECT_FALSE(platform::path_exists(file()));

  auto kept = scratch_.path() / L"Kept Folder";
  fs::create_directories(kept);
  testing::make_dir_link(kept, scratch_.path() / L"link");
  std::string slashes = u(scratch_.path() / L"KEPT FOLDER");
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  auto first = add_to_whitelist(data_, slashes + "/");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->path, on_disk(kept));
  EXPECT_TRUE(first->path.ends_with("\\Kept Folder")) << first->path;
  const std::string written = bytes();
  for (const std::string& again : {u(kept) + "\\", u(scratch_.path() / L"kept folder"), u(scratch_.path() / L"link")}) {
    auto same = add_to_whitelist(data_, again);
    ASSERT_TRUE(same) << again << ": " << same.error();
    EXPECT_EQ(same->path, first->path) << again;
    EXPECT_EQ(same->added_at, first->added_at) << again;
  }
  EXPECT_EQ(bytes(), written);
  EXPECT_EQ(written, "{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"path\": " + Json(on_disk(kept)).dump() +
                         ",\n      \"addedAt\": " + Json(first->added_at).dump() + "\n    }\n  ]\n}");
  keep_for_python(file(), L"one-entry.json");

  // Removing takes the text as given: a link to the folder removes nothing.
  ASSERT_TRUE(remove_from_whitelist(data_, u(scratch_.path() / L"link")));
  ASSERT_TRUE(remove_from_whitelist(data_, u(scratch_.path() / L"other")));
  EXPECT_EQ(bytes(), written);
  std::string upper = on_disk(kept) + "\\";
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::replace(upper.begin(), upper.end(), '\\', '/');
  ASSERT_TRUE(remove_from_whitelist(data_, upper));
  EXPECT_EQ(bytes(), "{\n  \"version\": 1,\n  \"entries\": []\n}");
  keep_for_python(file(), L"empty.json");
}

TEST_F(WhitelistStore, UnreadableFilesStayAsTheyAre) {
  auto kept = scratch_.path() / L"kept";
  fs::create_directories(kept);
  testing::write_text(file(), "{\"entries\": []}");
  auto added = add_to_whitelist(data_, u(kept));
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(bytes().starts_with("{\n  \"version\": 1,"));

  const std::string broken = "{\"version\": 1, \"entries\": [{\"path\": \"C:\\\\x\"}]}";
  testing::write_text(file(), broken);
  const std::string parse_error = "解析卸载残留白名单失败 " + u(file()) + ": ";
  auto list = load_leftover_whitelist(data_);
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().starts_with(parse_error)) << list.error();
  auto add = add_to_whitelist(data_, u(kept));
  ASSERT_FALSE(add);
  EXPECT_TRUE(add.error().starts_with(parse_error));
  auto remove = remove_from_whitelist(data_, "C:\\x");
  ASSERT_FALSE(remove);
  EXPECT_TRUE(remove.error().starts_with(parse_error));
  EXPECT_EQ(bytes(), broken);
}

TEST_F(WhitelistStore, ConcurrentAddsKeepEveryEntryAndReadersNeverSeeHalfAFile) {
  constexpr int k_threads = 6, k_each = 6;
  for (int t = 0; t < k_threads; ++t) {
    for (int i = 0; i < k_each; ++i) fs::create_directories(scratch_.path() / (L"f" + std::to_wstring(t * 100 + i)));
  }
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, bad_reads{0}, failed_adds{0};
  std::thread reader([&] {
    while (!done) {
      if (!load_leftover_whitelist(data_)) ++bad_reads;
      ++reads;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < k_threads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < k_each; ++i) {
        auto added = add_to_whitelist(data_, u(scratch_.path() / (L"f" + std::to_wstring(t * 100 + i))));
        if (!added && failed_adds++ == 0) ADD_FAILURE() << added.error();
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failed_adds, 0);
  EXPECT_EQ(bad_reads, 0) << "of " << reads;
  auto list = load_leftover_whitelist(data_);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), static_cast<std::size_t>(k_threads * k_each));
  keep_for_python(file(), L"concurrent.json");
}

TEST_F(WhitelistStore, AFolderKeptThroughALinkStaysKeptAtTheLink) {
  auto kept = scratch_.path() / L"real" / L"Kept";
  fs::create_directories(kept);
  testing::write_text(kept / L"settings.ini", "keep");
  auto link = scratch_.path() / L"link";
  testing::make_dir_link(kept, link);
  ASSERT_TRUE(add_to_whitelist(data_, u(link)));
  auto list = load_leftover_whitelist(data_).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, on_disk(kept));  // stored resolved

  EXPECT_FALSE(is_path_whitelisted(list, u(link)));
  EXPECT_TRUE(is_path_whitelisted_on_disk(list, u(link)));
  EXPECT_TRUE(is_path_whitelisted_on_disk(list, u(link / L"settings.ini")));
  EXPECT_FALSE(is_path_whitelisted_on_disk(list, u(scratch_.path() / L"real")));

  cleaner::CleanerServices services;
  services.data_dir = [this]() -> Result<fs::path> { return data_; };
  auto engine = cleaner::make_permanent_delete_engine(services, file());
  auto safety = cleaner::check_permanent_delete_safety(engine, u(link), true);
  EXPECT_EQ(safety.kind, cleaner::LeftoverSafety::Kind::InProtectedPath);
  EXPECT_EQ(safety.reason, "路径受用户白名单保护: " + u(link));
  (void)cleaner::permanent_delete_paths(engine, {u(link)}, true);
  EXPECT_TRUE(platform::is_link_path(link));

  auto places = cleaner::read_protected_places(services);
  auto judged = cleaner::judge_path(u(link), cleaner::JudgeOperation::remove_scan_result, places);
  EXPECT_FALSE(judged.passed());
  EXPECT_TRUE(testing::file_exists(kept / L"settings.ini"));
}

TEST_F(WhitelistStore, TheCommandsAnswerThePageRecords) {
  auto kept = scratch_.path() / L"Kept";
  fs::create_directories(kept);
  ipc::Services services;
  services.cleaner.data_dir = [this]() -> Result<fs::path> { return data_; };
  test_support::ServicesApp app(services);
  auto empty = commands::list_leftover_whitelist(app);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Json(*empty).dump(), "[]");
  auto added = commands::add_leftover_whitelist_entry(app, u(kept));
  ASSERT_TRUE(added);
  EXPECT_EQ(Json(*added).dump(),
            "{\"path\":" + Json(on_disk(kept)).dump() + ",\"addedAt\":" + Json(added->added_at).dump() + "}");
  EXPECT_EQ(commands::list_leftover_whitelist(app)->size(), 1u);
  // The page removes by the record's own path. The folder's resolved name can
  // change under a parallel run (another test's mapped drive letter may be
  // what Wine names it by for a moment), so not by the spelling given to add.
  ASSERT_TRUE(commands::remove_leftover_whitelist_entry(app, added->path));
  EXPECT_TRUE(commands::list_leftover_whitelist(app)->empty());

  test_support::ServicesApp no_data{ipc::Services{}};
  EXPECT_FALSE(commands::add_leftover_whitelist_entry(no_data, u(kept)));
}

}  // namespace
}  // namespace marsolin::scanner
