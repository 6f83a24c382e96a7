#pragma once
#include <cstdint>
#include <string>

namespace marsolin::commands {

// Command `format_size`.
std::string format_size(std::uint64_t bytes);

}  // namespace marsolin::commands
