#pragma once
// Windows Search's catalogs through COM, as one narrow interface: open a
// catalog of the search manager, read its status, ask for a reindex. Tests
// hand in a double; under Wine the real manager is not registered.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::platform {

// CatalogStatus of the search API.
enum class CatalogStatus : int {
  idle = 0,
  paused = 1,
  recovering = 2,
  full_crawl = 3,
  incremental_crawl = 4,
  processing_notifications = 5,
  shutting_down = 6,
};

// One opened catalog; errors are the COM error's message text.
class SearchCatalog {
 public:
  virtual ~SearchCatalog() = default;
  [[nodiscard]] virtual Result<int> status() = 0;
  [[nodiscard]] virtual Result<void> reindex() = 0;
};

class SearchCatalogs {
 public:
  virtual ~SearchCatalogs() = default;
  // Creates the search manager and opens the catalog by name.
  [[nodiscard]] virtual Result<std::unique_ptr<SearchCatalog>> open(std::wstring_view name) = 0;
};

// The search manager of the running system (CSearchManager); the calling
// thread must be in a COM apartment.
SearchCatalogs& windows_search_catalogs();

// The system's text for an HRESULT, "HRESULT 0x…" when it has none.
std::string com_error_text(long hr);

// Runs `work` in COM's multithreaded apartment: joins it for the call and
// leaves afterwards, or, on a thread already in another apartment, runs it
// there and leaves COM as it was. "COM 初始化失败: 0x…" when COM refuses.
[[nodiscard]] Result<void> in_com_apartment(const std::function<void()>& work);

}  // namespace marsolin::platform
