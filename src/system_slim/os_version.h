#pragma once
// The edition line of the About page, from the values of the Windows
// version key. No OS calls here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marsolin::system_slim {

struct WindowsVersionValues {
  std::string product_name;     // "ProductName"; empty when absent
  std::string display_version;  // "DisplayVersion"; empty when absent
  std::string current_build;    // "CurrentBuild" as stored; empty when absent
  std::uint32_t ubr = 0;        // "UBR"; 0 when absent
};

// An unsigned 32-bit decimal: digits only, one optional leading '+'.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

// "Windows 11 Pro 23H2 (Build 22631.4317)"; "Windows" without a product name.
// Windows 11 still calls itself "Windows 10" in ProductName: builds from
// 22000 on say 11.
std::string os_version_text(const WindowsVersionValues& v);

}  // namespace marsolin::system_slim
