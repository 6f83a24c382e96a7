#include "health_score/scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marsolin::health_score {

std::uint32_t saturating_u32(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  constexpr double max = std::numeric_limits<std::uint32_t>::max();
  if (v >= max) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::uint32_t disk_score(double p) {
  // Each band keeps the form subtract, divide, multiply, truncate, so the
  // boundaries land exactly where the bands meet.
  std::uint32_t score;
  if (p >= 30.0) {
    score = 40;
  } else if (p >= 20.0) {
    score = 30 + saturating_u32((p - 20.0) / 10.0 * 10.0);
  } else if (p >= 10.0) {
    score = 20 + saturating_u32((p - 10.0) / 10.0 * 10.0);
  } else if (p >= 5.0) {
    score = 10 + saturating_u32((p - 5.0) / 5.0 * 10.0);
  } else {
    score = saturating_u32(p / 5.0 * 10.0);
  }
  return std::min<std::uint32_t>(score, 40);
}

std::uint32_t hibernation_score(std::uint64_t size) {
  if (size < 4 * k_gib) return 20;
  if (size < 8 * k_gib) return 15;
  if (size < 16 * k_gib) return 10;
  return 5;
}

std::uint32_t junk_score(std::uint64_t j) {
  if (j < 500 * k_mib) return 30;
  if (j < k_gib) return 25;
  if (j < 2 * k_gib) return 20;
  if (j < 5 * k_gib) return 15;
  if (j < 10 * k_gib) return 10;
  return 5;
}

}  // namespace marsolin::health_score
