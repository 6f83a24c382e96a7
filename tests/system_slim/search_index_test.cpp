// The search-index line on Wine's real service manager (a service of the
// test's own, made with sc and a stand-in service program) and the rebuild:
// for real under Wine, where Windows Search is not registered, and through a
// double of the catalog for every status and apartment.
#include "system_slim/search_index.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

#include "slim_test_support.h"
#include "support/fake_facts.h"
#include "support/scratch.h"
#include "support/stand_in.h"

namespace marsolin::system_slim {
namespace {

using testing::run_reg;
using testing::run_sc;

// A service name of this test process; deleted before and after.
class TestService {
 public:
  explicit TestService(const std::wstring& name)
      : name_(L"MarsolinTest" + name + std::to_wstring(::GetCurrentProcessId())) {
    remove();
  }
  ~TestService() { remove(); }
  const std::wstring& name() const { return name_; }
  std::wstring key() const { return L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name_; }
  void remove() {
    run_sc({L"stop", name_});
    run_sc({L"delete", name_});
    run_reg({L"delete", key(), L"/f"});
  }

 private:
  std::wstring name_;
};

SearchServiceState state_with(const std::wstring& service) {
  SearchIndexPlaces places;
  places.service = service;
  return search_service_state(places);
}

TEST(SearchIndexState, WineHasNoWindowsSearch) {
  EXPECT_EQ(search_service_state(), SearchServiceState::not_installed);
  auto item = search_index_status();
  EXPECT_EQ(item.status_text, "未检测到 Windows Search 服务");
  EXPECT_EQ(item.action_text, "未安装搜索服务");
  EXPECT_FALSE(item.actionable);
  EXPECT_FALSE(item.enabled);
}

TEST(SearchIndexState, StartFourIsDisabledWithoutAskingTheServiceManager) {
  TestService service(L"Disabled");
  // Only the registry value: the service manager knows no such service.
  ASSERT_EQ(run_reg({L"add", service.key(), L"/v", L"Start", L"/t", L"REG_DWORD", L"/d", L"4", L"/f"}), 0u);
  EXPECT_EQ(state_with(service.name()), SearchServiceState::disabled);
  ASSERT_EQ(run_reg({L"add", service.key(), L"/v", L"Start", L"/t", L"REG_DWORD", L"/d", L"3", L"/f"}), 0u);
  EXPECT_EQ(state_with(service.name()), SearchServiceState::not_installed);
}

TEST(SearchIndexState, CreatedStoppedRunningAndDisabled) {
  TestService service(L"Run");
  test_support::ScratchFolder scratch(L"search-service");
  auto program = scratch / L"stand_in_service.exe";
  std::filesystem::copy_file(test_support::stand_in_service_program(), program);
  ASSERT_EQ(run_sc({L"create", service.name(), L"binPath=", program.wstring(), L"start=", L"demand"}), 0u);
  EXPECT_EQ(state_with(service.name()), SearchServiceState::stopped);

  ASSERT_EQ(run_sc({L"start", service.name()}), 0u);
  SearchServiceState state = SearchServiceState::stopped;
  for (int i = 0; i < 100 && state != SearchServiceState::running; ++i) {
    state = state_with(service.name());
    if (state != SearchServiceState::running) ::Sleep(100);
  }
  EXPECT_EQ(state, SearchServiceState::running);

  // A missing index database with the service running: 0 KB.
  SearchIndexPlaces places;
  places.service = service.name();
  places.database = scratch / L"no\\Windows.db";
  auto item = search_index_status(places);
  EXPECT_EQ(item.status_text, "Windows Search 服务运行中，索引数据库约 0 KB");
  EXPECT_EQ(item.action_text, "重建索引");
  EXPECT_TRUE(item.actionable);
  EXPECT_EQ(item.size, 0u);
  EXPECT_FALSE(item.enabled);

  ASSERT_TRUE(test_support::make_sized_file(scratch / L"Windows.db", (3ull << 30) / 2));
  places.database = scratch / L"Windows.db";
  item = search_index_status(places);
  EXPECT_EQ(item.status_text, "Windows Search 服务运行中，索引数据库约 1.50 GB");
  EXPECT_EQ(item.size, (3ull << 30) / 2);

  // Disabled by its Start value even while it runs.
  ASSERT_EQ(run_reg({L"add", service.key(), L"/v", L"Start", L"/t", L"REG_DWORD", L"/d", L"4", L"/f"}), 0u);
  item = search_index_status(places);
  EXPECT_EQ(item.status_text, "Windows Search 服务已被禁用，无法重建索引");
  EXPECT_EQ(item.action_text, "服务已禁用");
  EXPECT_FALSE(item.actionable);

  ASSERT_EQ(run_reg({L"add", service.key(), L"/v", L"Start", L"/t", L"REG_DWORD", L"/d", L"3", L"/f"}), 0u);
  run_sc({L"stop", service.name()});
  for (int i = 0; i < 100 && state_with(service.name()) == SearchServiceState::running; ++i) ::Sleep(100);
  item = search_index_status(places);
  EXPECT_EQ(item.status_text, "Windows Search 服务已停止，启动服务后可重建索引");
  EXPECT_EQ(item.action_text, "服务未运行");
}

TEST(SearchIndexDatabase, UnderProgramData) {
  test_support::ScopedVariable data(L"ProgramData", std::wstring(L"D:\\Data"));
  EXPECT_EQ(search_index_database(),
            std::filesystem::path(L"D:\\Data\\Microsoft\\Search\\Data\\Applications\\Windows\\Windows.db"));
  test_support::ScopedVariable unset(L"ProgramData", std::nullopt);
  EXPECT_EQ(search_index_database(),
            std::filesystem::path(L"C:\\ProgramData\\Microsoft\\Search\\Data\\Applications\\Windows\\Windows.db"));
}

TEST(SearchIndexRebuild, UnderWineTheManagerIsNotRegistered) {
  auto answer = rebuild_system_index(platform::real_system_facts(), platform::windows_search_catalogs());
  ASSERT_FALSE(answer);
  const std::string head = "重建索引失败: ", tail = "（请确认 Windows Search 服务已启用）";
  const std::string& text = answer.error();
  ASSERT_GT(text.size(), head.size() + tail.size()) << text;
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

// The catalog as a test decides it; counts what was asked.
class CatalogDouble final : public platform::SearchCatalogs {
 public:
  Result<int> status = 0;
  Result<void> reindex_outcome;
  Result<void> open_outcome;
  int opened = 0, reindexed = 0;
  std::wstring name;

  Result<std::unique_ptr<platform::SearchCatalog>> open(std::wstring_view catalog) override {
    ++opened;
    name = catalog;
    if (!open_outcome) return err(open_outcome.error());
    struct One final : platform::SearchCatalog {
      CatalogDouble* owner;
      explicit One(CatalogDouble* o) : owner(o) {}
      Result<int> status() override { return owner->status; }
      Result<void> reindex() override {
        ++owner->reindexed;
        return owner->reindex_outcome;
      }
    };
    return std::unique_ptr<platform::SearchCatalog>(std::make_unique<One>(this));
  }
};

TEST(SearchIndexRebuild, OnlyRecoveringOrFullCrawlCountsAsUnderWay) {
  test_support::FakeFacts facts;
  facts.elevated = true;
  for (int status = 0; status <= 6; ++status) {
    CatalogDouble catalogs;
    catalogs.status = status;
    auto answer = rebuild_system_index(facts, catalogs);
    EXPECT_EQ(catalogs.name, L"SystemIndex");
    if (status == 2 || status == 3) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "搜索索引正在重建中，请稍后再试");
      EXPECT_EQ(catalogs.reindexed, 0);
    } else {
      ASSERT_TRUE(answer) << status << ": " << answer.error();
      EXPECT_EQ(*answer, "已开始重建 Windows 搜索索引，重建在后台进行，完成后搜索结果将恢复正常");
      EXPECT_EQ(catalogs.reindexed, 1) << status;
    }
  }
}

TEST(SearchIndexRebuild, ComFailuresFillTheTemplate) {
  test_support::FakeFacts facts;
  facts.elevated = true;
  const std::string tail = "（请确认 Windows Search 服务已启用）";
  {
    CatalogDouble catalogs;
    catalogs.status = err("Access is denied.");
    EXPECT_EQ(rebuild_system_index(facts, catalogs).error(), "重建索引失败: Access is denied." + tail);
  }
  {
    CatalogDouble catalogs;
    catalogs.reindex_outcome = err("HRESULT 0x80004005");
    EXPECT_EQ(rebuild_system_index(facts, catalogs).error(), "重建索引失败: HRESULT 0x80004005" + tail);
  }
  EXPECT_EQ(platform::com_error_text(static_cast<long>(0xA0041234)), "HRESULT 0xA0041234");
}

TEST(SearchIndexRebuild, RefusedWithoutElevationBeforeAnyCall) {
  test_support::FakeFacts facts;
  CatalogDouble catalogs;
  auto answer = rebuild_system_index(facts, catalogs);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "需要管理员权限才能执行此操作，请以管理员身份运行程序");
  EXPECT_EQ(catalogs.opened, 0);
}

TEST(SearchIndexRebuild, LeavesTheThreadsApartmentAsItWas) {
  test_support::FakeFacts facts;
  facts.elevated = true;
  std::thread([&] {
    // Already single-threaded: the rebuild runs there and leaves COM joined.
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CatalogDouble catalogs;
    EXPECT_TRUE(rebuild_system_index(facts, catalogs));
    EXPECT_EQ(catalogs.reindexed, 1);
    EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    ::CoUninitialize();
  }).join();
  std::thread([&] {
    // Not in COM: the rebuild joins for the call and leaves afterwards.
    CatalogDouble catalogs;
    EXPECT_TRUE(rebuild_system_index(facts, catalogs));
    EXPECT_EQ(catalogs.reindexed, 1);
    HRESULT after = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(after, S_OK);
    if (SUCCEEDED(after)) ::CoUninitialize();
  }).join();
}

}  // namespace
}  // namespace marsolin::system_slim
