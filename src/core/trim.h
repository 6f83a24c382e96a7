#pragma once
// Trimming white space the way users' texts need it: every Unicode white
// space character (the ideographic space of Chinese input among them), not
// just ASCII.
#include <string_view>

namespace marsolin {

std::string_view trim_space(std::string_view text);

}  // namespace marsolin
