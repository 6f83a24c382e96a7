// The slimming list: which component-store result it shows and whether it
// starts the background analysis (by elevation, refresh and the age of the
// last result, with a clock the test moves), the five items in order and
// the total of the enabled ones; the command through the dispatcher.
#include "system_slim/slim_status.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

#include "../commands/recording_app.h"
#include "../ipc/call.h"
#include "fake_clock.h"
#include "platform/files.h"
#include "slim_test_support.h"
#include "support/fake_facts.h"
#include "support/scratch.h"
#include "system_slim/winsxs_cache.h"

namespace marsolin::system_slim {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t MiB = 1ull << 20, GiB = 1ull << 30;
constexpr const char* k_unread =
    "未能读取组件存储信息（通常是没有管理员权限，或 DISM 分析失败），以管理员身份重新检测可获取准确占用";

struct Bench {
  Bench() : key(L"slim-status"), scratch(L"slim-status") {
    ComponentStoreServices s;
    s.clock = std::shared_ptr<const Clock>(&clock, [](const Clock*) {});
    s.data_dir = [folder = scratch.path()]() -> Result<std::filesystem::path> { return folder; };
    s.background = [this](std::function<void()> job) {
      if (refuse) return false;
      jobs.push_back(std::move(job));
      return true;
    };
    store = std::make_shared<ComponentStore>(std::move(s));
    places.hibernation = {HKEY_CURRENT_USER, key.path(), L"HibernateEnabled", (scratch / L"hiberfil.sys").wstring()};
    places.page_file = {HKEY_CURRENT_USER, key.path(), L"PagingFiles"};
    places.search_index.service = L"MarsolinNoSuchService";
    places.search_index.database = scratch / L"Windows.db";
  }
  SystemSlimStatus status(bool admin, bool force) {
    return system_slim_status(store.get(), nullptr, admin, force, places);
  }
  void write_cache(std::uint64_t size) {
    WinsxsAnalyzeResult r{size, true, 3, true};
    ASSERT_TRUE(platform::write_file(scratch / k_winsxs_cache_file, winsxs_cache_text(r, clock.system())));
  }

  testing::TestKey key;
  test_support::ScratchFolder scratch;
  test_support::FakeClock clock;
  std::deque<std::function<void()>> jobs;
  bool refuse = false;  // the pool takes no job, as when it is stopping
  std::shared_ptr<ComponentStore> store;
  SlimPlaces places;
};

const SystemSlimItem& winsxs(const SystemSlimStatus& s) { return s.items.at(1); }

TEST(SlimStatus, NotElevatedWithoutCacheStartsNothing) {
  Bench b;
  for (bool force : {false, true}) {
    auto s = b.status(false, force);
    EXPECT_FALSE(s.is_admin);
    EXPECT_EQ(winsxs(s).status_text, k_unread);
    EXPECT_EQ(winsxs(s).action_text, "执行清理");
    EXPECT_TRUE(winsxs(s).actionable);
    EXPECT_FALSE(winsxs(s).analyzing);
    EXPECT_EQ(winsxs(s).size, 0u);
  }
  EXPECT_TRUE(b.jobs.empty());

  // The cache is read without elevation too, still without an analysis.
  b.write_cache(5 * MiB);
  EXPECT_EQ(winsxs(b.status(false, true)).size, 5 * MiB);
  EXPECT_TRUE(b.jobs.empty());
}

TEST(SlimStatus, ElevatedFirstCallShowsTheCacheWhileAnalysing) {
  Bench b;
  b.write_cache(7 * MiB);
  auto s = b.status(true, false);
  EXPECT_TRUE(s.is_admin);
  for (int i : {1, 2}) {
    EXPECT_TRUE(s.items[i].analyzing) << i;
    EXPECT_EQ(s.items[i].action_text, "分析中…") << i;
    EXPECT_FALSE(s.items[i].actionable) << i;
  }
  EXPECT_EQ(winsxs(s).size, 7 * MiB);
  EXPECT_EQ(b.jobs.size(), 1u);
  // Asked again while it runs: still analysing, nothing new started.
  EXPECT_TRUE(winsxs(b.status(true, true)).analyzing);
  EXPECT_EQ(b.jobs.size(), 1u);
}

TEST(SlimStatus, FreshResultForTenMinutesThenAnalysedAgain) {
  Bench b;
  b.store->store_result({9 * MiB, true, 2, true});
  b.clock.advance(600s);
  auto fresh = b.status(true, false);
  EXPECT_FALSE(winsxs(fresh).analyzing);
  EXPECT_EQ(winsxs(fresh).size, 9 * MiB);
  EXPECT_EQ(winsxs(fresh).action_text, "开始清理");
  EXPECT_TRUE(b.jobs.empty());

  b.clock.advance(1s);
  auto stale = b.status(true, false);
  EXPECT_TRUE(winsxs(stale).analyzing);
  EXPECT_EQ(winsxs(stale).size, 9 * MiB);  // from the cache file written with it
  EXPECT_EQ(b.jobs.size(), 1u);
}

TEST(SlimStatus, ForcedRefreshShowsTheOldResultAndAnalyses) {
  Bench b;
  b.store->store_result({4 * MiB, true, 1, true});
  ::DeleteFileW((b.scratch / k_winsxs_cache_file).c_str());
  b.clock.advance(3600s);
  auto s = b.status(true, true);
  EXPECT_TRUE(winsxs(s).analyzing);
  EXPECT_EQ(winsxs(s).size, 4 * MiB);
  EXPECT_EQ(b.jobs.size(), 1u);
}

TEST(SlimStatus, FiveItemsInOrderAndOnlyEnabledOnesCount) {
  Bench b;
  auto key = b.key.open();
  ASSERT_TRUE(key.write_dword(L"HibernateEnabled", 1));
  ASSERT_TRUE(test_support::make_sized_file(b.places.hibernation.file, 2 * GiB));
  ASSERT_TRUE(key.write_string(L"PagingFiles", L"C:\\no-such-pagefile.sys 16 77"));
  ASSERT_TRUE(test_support::make_sized_file(b.places.search_index.database, 5 * MiB));
  b.store->store_result({GiB, true, 2, true});

  auto s = b.status(true, false);
  std::vector<std::string> ids;
  for (const auto& item : s.items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"hibernation", "winsxs", "winsxs_resetbase", "pagefile", "search_index"}));
  EXPECT_EQ(s.items[4].size, 5 * MiB);  // shown, never counted
  EXPECT_EQ(s.total_reclaimable, 2 * GiB + GiB + 77 * MiB);

  // Hibernation off (its file still there) and no page file: only the component store counts.
  ASSERT_TRUE(key.write_dword(L"HibernateEnabled", 0));
  ASSERT_TRUE(key.delete_value(L"PagingFiles"));
  s = b.status(true, false);
  EXPECT_EQ(s.items[0].size, 2 * GiB);
  EXPECT_EQ(s.total_reclaimable, GiB);

  Json j = s;
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"is_admin", "items", "total_reclaimable"}));
}

TEST(SlimStatusCommand, NullRefreshIsNoRefresh) {
  Bench b;
  test_support::FakeFacts facts;
  facts.elevated = true;
  ipc::Services services = test_support::services_with(facts);
  services.component_store = b.store;
  auto app = std::make_shared<marsolin::testing::RecordingApp>(services);
  b.store->store_result({3 * MiB, true, 1, true});

  for (Json refresh : {Json(nullptr), Json(false)}) {
    auto answer = ipc::testing::call(ipc::command_table(), "get_system_slim_status", {{"forceRefresh", refresh}}, app);
    ASSERT_TRUE(answer.reply && answer.reply->ok) << ipc::testing::error_of(answer);
    const Json& items = answer.reply->value["items"];
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1]["analyzing"], false) << refresh.dump();
    EXPECT_EQ(answer.reply->value["is_admin"], true);
  }
  EXPECT_TRUE(b.jobs.empty());

  auto forced = ipc::testing::call(ipc::command_table(), "get_system_slim_status", {{"forceRefresh", true}}, app);
  ASSERT_TRUE(forced.reply && forced.reply->ok);
  EXPECT_EQ(forced.reply->value["items"][1]["analyzing"], true);
  EXPECT_EQ(b.jobs.size(), 1u);

  facts.elevated = false;
  auto unelevated = ipc::testing::call(ipc::command_table(), "get_system_slim_status", {{"forceRefresh", true}}, app);
  ASSERT_TRUE(unelevated.reply && unelevated.reply->ok);
  EXPECT_EQ(unelevated.reply->value["is_admin"], false);
  EXPECT_EQ(b.jobs.size(), 1u);
}

TEST(SlimStatusCommand, AnAnalysisThePoolRefusedSaysSoInsteadOfAnalysing) {
  Bench b;
  b.refuse = true;
  test_support::FakeFacts facts;
  facts.elevated = true;
  ipc::Services services = test_support::services_with(facts);
  services.component_store = b.store;
  auto app = std::make_shared<marsolin::testing::RecordingApp>(services);
  auto status = [&] {
    auto answer = ipc::testing::call(ipc::command_table(), "get_system_slim_status", {{"forceRefresh", true}}, app);
    EXPECT_TRUE(answer.reply && answer.reply->ok) << ipc::testing::error_of(answer);
    return answer.reply ? answer.reply->value["items"] : Json();
  };

  for (std::uint64_t cached : {std::uint64_t{0}, 7 * MiB}) {
    if (cached) b.write_cache(cached);
    Json items = status();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1]["status_text"], "未能启动组件存储分析：后台任务无法排队，请稍后重新检测") << cached;
    EXPECT_EQ(items[1]["size"], cached);
    for (int i : {1, 2}) {
      EXPECT_EQ(items[i]["analyzing"], false) << i << " " << cached;
      EXPECT_NE(items[i]["action_text"], "分析中…") << i << " " << cached;
      EXPECT_EQ(items[i]["actionable"], true) << i << " " << cached;
    }
  }
  EXPECT_FALSE(b.store->analysis_running());

  // Once the pool takes jobs again, the next call starts the analysis.
  b.refuse = false;
  Json items = status();
  EXPECT_EQ(items[1]["analyzing"], true);
  EXPECT_EQ(items[1]["action_text"], "分析中…");
  EXPECT_EQ(b.jobs.size(), 1u);
}

}  // namespace
}  // namespace marsolin::system_slim
