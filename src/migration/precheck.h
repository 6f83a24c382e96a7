#pragma once
// What stands in the way of a move before it starts: a folder already moved
// or gone, a chat program holding its files; and ending named programs by
// force so the move can go ahead.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/tool_lookup.h"

namespace marsolin::migration {

struct MigrationPrecheck {
  bool ready = false;
  std::vector<std::string> blocking_processes;
  std::optional<std::string> reason;
};
Json precheck_json(const MigrationPrecheck& p);

// WeChat.exe, Weixin.exe, QQ.exe, QQNT.exe as they run, in snapshot order,
// each once, spelled as this list spells them.
std::vector<std::string> find_running_chat_apps();

MigrationPrecheck check_migration_source(const std::filesystem::path& source);

// The chat program `name` is, spelled as the pre-move check reports it
// (ASCII case ignored); none for any other name.
std::optional<std::string_view> known_chat_app(std::string_view name);

// Ends each named chat program: the processes of a fresh snapshot that bear
// its name, each checked again through the handle that ends it. Any other
// name is refused. Answers how many names were ended, or the failures
// joined by "；" when none was.
Result<std::uint64_t> end_blocking_processes(const std::vector<std::string>& names, const platform::ToolLookup& tools);

}  // namespace marsolin::migration
