#include "system_slim/page_file.h"

#include "core/log.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace marsolin::system_slim {
namespace {
const diag::Logger g_log("varnwick_lib::system_slim");
}

std::vector<PagingFileEntry> read_paging_files(const PageFilePlaces& places) {
  auto key = platform::RegKey::open(places.root, places.key);
  if (!key) return {};
  auto raw = key->read_binary(places.value);
  if (!raw) return {};
  return parse_paging_files(std::string_view(reinterpret_cast<const char*>(raw->data()), raw->size()));
}

SystemSlimItem paging_file_status(const PageFilePlaces& places) {
  return build_pagefile_item(read_paging_files(places), [](const std::string& path) -> std::optional<std::uint64_t> {
    auto stat = platform::stat_entry(platform::to_wide(path));
    if (!stat) return std::nullopt;
    return stat->size;
  });
}

Result<void> open_virtual_memory_settings(platform::SystemFacts& facts, const platform::ToolLookup& tools) {
  g_log.info("打开虚拟内存设置...");
  // By its absolute path: the dialog runs with our rights whenever we are elevated.
  auto program = tools.find(L"SystemPropertiesAdvanced.exe");
  if (!program) return err("无法打开系统设置: " + program.error());
  auto started = facts.start_process(*program, platform::build_command_line(program->native(), {}), CREATE_NO_WINDOW);
  if (!started) return err("无法打开系统设置: " + started.error());
  return {};
}

}  // namespace marsolin::system_slim
