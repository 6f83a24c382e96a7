#pragma once
// Who a security descriptor (SDDL text) lets change the object: its owner
// (who may always rewrite the DACL) and every SID an allowing entry gives a
// write, delete or ownership right, inheritable entries included. A
// descriptor without a DACL lets everyone write.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::platform {

inline constexpr const char* k_sid_everyone = "S-1-1-0";

// SIDs in text form ("S-1-5-18"), each once; an error when the text does not parse.
[[nodiscard]] Result<std::vector<std::string>> sddl_writers(std::string_view sddl);

}  // namespace marsolin::platform
