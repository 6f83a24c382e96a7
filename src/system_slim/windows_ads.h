#pragma once
// The per-user settings through which Windows shows its own promotions:
// read, set one, or turn them all off. Each is a DWORD under HKEY_CURRENT_USER.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/system_facts.h"

namespace marsolin::system_slim {

struct AdToggleDef {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::wstring_view key;
  std::wstring_view value_name;
  std::uint32_t disabled_value = 0;
};

extern const std::array<AdToggleDef, 12> windows_ad_toggle_table;

struct WindowsAdToggle {
  std::string id;
  std::string name;
  std::string description;
  bool ad_disabled = false;
  bool value_missing = false;
};
void to_json(Json& j, const WindowsAdToggle& toggle);

// (ad disabled, value missing): a value that is not a DWORD of exactly four
// bytes counts as missing.
std::pair<bool, bool> is_ad_toggle_disabled(const AdToggleDef& def);

std::vector<WindowsAdToggle> scan_windows_ad_toggles();

// A failed write appends one line to "windows-ads.log" beside the
// executable `facts` name.
Result<void> set_windows_ad_toggle(platform::SystemFacts& facts, std::string_view id, bool disable_ad);

// Turns every toggle off in table order; stops at the first failure, keeping
// what was written before it. Answers the number written.
Result<std::uint32_t> disable_all_windows_ad_toggles();

}  // namespace marsolin::system_slim
