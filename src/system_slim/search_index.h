#pragma once
// The Windows Search index: its slimming line (the index database and the
// state of the WSearch service) and the rebuild of the catalog "SystemIndex".
#include <windows.h>

#include <filesystem>
#include <string>

#include "core/result.h"
#include "platform/search_catalog.h"
#include "platform/system_facts.h"
#include "system_slim/slim_records.h"

namespace marsolin::system_slim {

enum class SearchServiceState { running, stopped, disabled, not_installed };

// Where the state is read; tests name a service and a database of their own.
struct SearchIndexPlaces {
  HKEY root = HKEY_LOCAL_MACHINE;
  std::wstring service = L"WSearch";
  std::wstring services_key = L"SYSTEM\\CurrentControlSet\\Services";
  std::filesystem::path database;  // empty: Windows.db under ProgramData
};

// ProgramData ("C:\ProgramData" when unset) joined with the index database's place.
std::filesystem::path search_index_database();

// A "Start" of 4 is disabled without asking the service manager.
SearchServiceState search_service_state(const SearchIndexPlaces& places = {});

// The "search_index" item of the slimming list.
SystemSlimItem search_index_status(const SearchIndexPlaces& places = {});

// Whether a rebuild was already under way (status recovering or full
// crawl), else asks for a reindex; a COM error's text.
Result<bool> open_system_index_catalog(platform::SearchCatalogs& catalogs);

// Asks Windows Search to rebuild "SystemIndex"; the text for the page.
Result<std::string> rebuild_system_index(platform::SystemFacts& facts, platform::SearchCatalogs& catalogs);

}  // namespace marsolin::system_slim
