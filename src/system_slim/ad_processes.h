#pragma once
// Companion processes of other programs that exist only to push promotions:
// the table of name fragments, the scan of running processes, and ending one.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/processes.h"

namespace marsolin::system_slim {

struct AdProcessDef {
  std::string_view pattern;
  std::string_view vendor;
  std::string_view kind;
  std::string_view note;
  std::string_view how_to_disable;
};

extern const std::array<AdProcessDef, 20> ad_process_table;

struct AdProcessEntry {
  std::uint32_t pid = 0;
  std::string name;
  std::string vendor;
  std::string kind;
  std::string note;
  std::string how_to_disable;
};
void to_json(Json& j, const AdProcessEntry& entry);

// The first row, in table order, whose fragment lies in the lower-cased name.
const AdProcessDef* match_ad_process(std::string_view name);

// Entries of the processes given in walk order: matched, sorted stably by
// vendor bytes, and runs of equal names (ASCII case ignored) kept once.
std::vector<AdProcessEntry> ad_process_entries(const std::vector<platform::RunningProcess>& processes);

// The running advertising processes; empty when no snapshot can be taken.
std::vector<AdProcessEntry> scan_ad_processes();

// Ends the process `pid` with exit code 1, only when its image name matches
// a row of the table.
Result<void> kill_ad_process(std::uint32_t pid);

}  // namespace marsolin::system_slim
