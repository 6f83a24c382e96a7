#pragma once
// The three measures of the health score and how each becomes points.
#include <cstdint>

namespace marsolin::health_score {

inline constexpr std::uint64_t k_mib = 1024ull * 1024;
inline constexpr std::uint64_t k_gib = 1024ull * k_mib;

// A float to u32 the saturating way: clamped to 0..UINT32_MAX, fraction
// dropped, NaN as 0.
std::uint32_t saturating_u32(double v);

// 0..40 from the free percentage of the system drive: 40 from 30 % up, one
// point a percent between 10 % and 30 %, two points a percent below 10 %.
std::uint32_t disk_score(double free_percent);
// 20 below 4 GiB, 15 below 8 GiB, 10 below 16 GiB, 5 above (30 with no file).
std::uint32_t hibernation_score(std::uint64_t size);
// 30 below 500 MiB down to 5 from 10 GiB up.
std::uint32_t junk_score(std::uint64_t junk_size);

}  // namespace marsolin::health_score
