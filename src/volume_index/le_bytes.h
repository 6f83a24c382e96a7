#pragma once
// Little-endian reads from on-disk bytes; callers test bounds first.
#include <cstdint>
#include <cstring>

namespace marsolin::scanner::mft {

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32); }
inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline constexpr std::uint32_t k_file_signature = 0x454C4946;  // "FILE"
inline constexpr std::uint32_t k_attr_end = 0xFFFFFFFF;
inline constexpr std::uint32_t k_attr_standard_information = 0x10;
inline constexpr std::uint32_t k_attr_attribute_list = 0x20;
inline constexpr std::uint32_t k_attr_file_name = 0x30;
inline constexpr std::uint32_t k_attr_data = 0x80;
inline constexpr std::uint64_t k_reference_mask = 0x0000FFFFFFFFFFFFull;

}  // namespace marsolin::scanner::mft
