#pragma once
#include <cstdint>
#include <string>

namespace marsolin {

// "1023 B", "1.50 KB", "1024.00 MB", "17179869184.00 GB": steps of 1024,
// two decimals of the exact double value, halfway cases to the even digit.
std::string format_size(std::uint64_t bytes);

}  // namespace marsolin
