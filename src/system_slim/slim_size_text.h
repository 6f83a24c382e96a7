#pragma once
#include <cstdint>
#include <string>

namespace marsolin::system_slim {

// The size text of the page-file and search-index lines: whole KB below
// 1 MiB, MB with one decimal below 1 GiB, else GB with two decimals.
// Unlike format_size there is no byte step.
std::string slim_size_text(std::uint64_t bytes);

}  // namespace marsolin::system_slim
