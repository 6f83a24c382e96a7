#include "system_slim/search_index.h"

#include "core/log.h"
#include "core/strfmt.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/service_state.h"
#include "system_slim/component_store.h"
#include "system_slim/elevation.h"
#include "system_slim/slim_size_text.h"

namespace marsolin::system_slim {
namespace {
const diag::Logger g_log("varnwick_lib::system_slim");
}

std::filesystem::path search_index_database() {
  std::filesystem::path root = L"C:\\ProgramData";
  if (auto data = platform::environment_variable(L"ProgramData"); data && !data->empty()) root = *data;
  return root / L"Microsoft\\Search\\Data\\Applications\\Windows\\Windows.db";
}

SearchServiceState search_service_state(const SearchIndexPlaces& places) {
  if (auto key = platform::RegKey::open(places.root, places.services_key + L"\\" + places.service)) {
    if (auto start = key->read_dword(L"Start"); start && *start == 4) return SearchServiceState::disabled;
  }
  switch (platform::query_service_run(places.service)) {
    case platform::ServiceRun::running: return SearchServiceState::running;
    case platform::ServiceRun::stopped: return SearchServiceState::stopped;
    case platform::ServiceRun::not_installed: break;
  }
  return SearchServiceState::not_installed;
}

SystemSlimItem search_index_status(const SearchIndexPlaces& places) {
  SearchServiceState state = search_service_state(places);
  auto stat = platform::stat_entry(places.database.empty() ? search_index_database() : places.database);
  SystemSlimItem item;
  item.id = "search_index";
  item.name = "Windows 搜索索引";
  item.description = "Windows 搜索索引数据库（Windows.db）异常膨胀时，重建可释放数 GB 空间，重建在后台进行";
  item.warning = "重建期间搜索结果可能不完整，重建需数小时且会重新索引全部文件；膨胀问题可能再次出现";
  item.enabled = false;
  item.size = stat ? stat->size : 0;
  item.analyzing = false;
  switch (state) {
    case SearchServiceState::running:
      item.status_text = strfmt("Windows Search 服务运行中，索引数据库约 {}", slim_size_text(item.size));
      item.action_text = "重建索引";
      item.actionable = true;
      break;
    case SearchServiceState::stopped:
      item.status_text = "Windows Search 服务已停止，启动服务后可重建索引";
      item.action_text = "服务未运行";
      break;
    case SearchServiceState::disabled:
      item.status_text = "Windows Search 服务已被禁用，无法重建索引";
      item.action_text = "服务已禁用";
      break;
    case SearchServiceState::not_installed:
      item.status_text = "未检测到 Windows Search 服务";
      item.action_text = "未安装搜索服务";
      break;
  }
  return item;
}

Result<bool> open_system_index_catalog(platform::SearchCatalogs& catalogs) {
  auto catalog = catalogs.open(L"SystemIndex");
  if (!catalog) return std::move(catalog).take_error();
  auto status = (*catalog)->status();
  if (!status) return std::move(status).take_error();
  if (*status == static_cast<int>(platform::CatalogStatus::recovering) ||
      *status == static_cast<int>(platform::CatalogStatus::full_crawl)) {
    return true;
  }
  if (auto asked = (*catalog)->reindex(); !asked) return std::move(asked).take_error();
  return false;
}

Result<std::string> rebuild_system_index(platform::SystemFacts& facts, platform::SearchCatalogs& catalogs) {
  if (!is_process_elevated(facts)) return err(k_admin_required);
  g_log.info("开始重建 Windows 搜索索引...");
  Result<bool> under_way = err("");
  auto joined = platform::in_com_apartment([&] { under_way = open_system_index_catalog(catalogs); });
  if (!joined) return std::move(joined).take_error();
  if (!under_way) return err(strfmt("重建索引失败: {}（请确认 Windows Search 服务已启用）", under_way.error()));
  if (*under_way) return err("搜索索引正在重建中，请稍后再试");
  g_log.info("搜索索引重建已启动");
  return std::string("已开始重建 Windows 搜索索引，重建在后台进行，完成后搜索结果将恢复正常");
}

}  // namespace marsolin::system_slim
