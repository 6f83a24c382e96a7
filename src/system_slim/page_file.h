#pragma once
// The page-file line read from the running system, and the Windows dialog
// in which the user moves the page file.
#include <windows.h>

#include <string>

#include "core/result.h"
#include "platform/system_facts.h"
#include "platform/tool_lookup.h"
#include "system_slim/page_file_config.h"

namespace marsolin::system_slim {

// Where the configuration is read; tests point it at a key of their own.
struct PageFilePlaces {
  HKEY root = HKEY_LOCAL_MACHINE;
  std::wstring key = L"System\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
  std::wstring value = L"PagingFiles";
};

// The configured page files; none when the key or the value cannot be read.
std::vector<PagingFileEntry> read_paging_files(const PageFilePlaces& places = {});

// The "pagefile" item of the slimming list.
SystemSlimItem paging_file_status(const PageFilePlaces& places = {});

// Starts SystemPropertiesAdvanced from the system folder without waiting;
// "无法打开系统设置: " and the system's text when it cannot start.
Result<void> open_virtual_memory_settings(platform::SystemFacts& facts, const platform::ToolLookup& tools);

}  // namespace marsolin::system_slim
