#pragma once
// Trimming white space the way users' texts need it: every Unicode white
// space character (the ideographic space of Chinese input among them), not
// just ASCII.
#include <cstdint>
#include <string_view>

namespace marsolin {

bool is_unicode_space(std::uint32_t code_point);
std::string_view trim_space(std::string_view text);

}  // namespace marsolin
