#include "system_slim/winsxs_report.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/trim.h"
#include "platform/case_fold.h"

namespace marsolin::system_slim {
namespace {

constexpr std::uint64_t k_max_u64 = std::numeric_limits<std::uint64_t>::max();

bool contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole text as a decimal number (fraction and exponent allowed), or none.
std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Past what a double holds: huge, or so small it is 0.
    return text.find("e-") == std::string_view::npos ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::uint64_t to_bytes(double amount) {
  if (std::isnan(amount) || amount <= 0) return 0;
  if (amount >= 18446744073709551615.0) return k_max_u64;
  return static_cast<std::uint64_t>(amount);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > k_max_u64 - a ? k_max_u64 : a + b; }

// The factor of a unit at the start of `rest`, or 0 when none stands there.
double unit_factor(std::string_view rest) {
  // "bytes" and "tb" are checked too, so "512 bytes" is not read as 2 MB.
  if (rest.starts_with("byte")) return 1.0;
  if (rest.starts_with("kb")) return 1024.0;
  if (rest.starts_with("mb")) return 1048576.0;
  if (rest.starts_with("gb")) return 1073741824.0;
  if (rest.starts_with("tb")) return 1099511627776.0;
  return 0;
}

bool is_size_line(std::string_view line) {
  for (std::string_view key :
       {"backups and disabled features", "cache and temporary data", "备份", "已禁用", "缓存和临时"}) {
    if (contains(line, key)) return true;
  }
  return false;
}

bool is_package_line(std::string_view line) {
  for (std::string_view key :
       {"number of reclaimable packages", "reclaimable packages", "可回收的程序包", "可回收程序包", "可回收的组件包"}) {
    if (contains(line, key)) return true;
  }
  return false;
}

bool is_recommendation_line(std::string_view line) {
  for (std::string_view key : {"cleanup recommended", "建议清理", "推荐清理"}) {
    if (contains(line, key)) return true;
  }
  return contains(line, "建议") && contains(line, "清理");
}

std::optional<std::uint32_t> first_count(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && !is_digit(line[at])) ++at;
  if (at == line.size()) return std::nullopt;
  std::size_t end = at;
  while (end < line.size() && is_digit(line[end])) ++end;
  std::uint32_t value = 0;
  auto [stop, ec] = std::from_chars(line.data() + at, line.data() + end, value);
  if (ec != std::errc() || stop != line.data() + end) return std::nullopt;
  return value;
}

// The answer after the last ASCII or fullwidth colon.
std::string_view recommendation_answer(std::string_view line) {
  std::size_t cut = std::string_view::npos;
  std::size_t ascii = line.rfind(':');
  if (ascii != std::string_view::npos) cut = ascii + 1;
  constexpr std::string_view k_fullwidth = "\xEF\xBC\x9A";  // "："
  std::size_t wide = line.rfind(k_fullwidth);
  if (wide != std::string_view::npos && (cut == std::string_view::npos || wide + k_fullwidth.size() > cut)) {
    cut = wide + k_fullwidth.size();
  }
  return trim_space(cut == std::string_view::npos ? line : line.substr(cut));
}

}  // namespace

std::uint64_t size_line_bytes(std::string_view line) {
  std::optional<double> last;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (!is_digit(line[at]) && line[at] != '.') continue;
    std::size_t end = at;
    while (end < line.size() && (is_digit(line[end]) || line[end] == '.')) ++end;
    auto number = parse_decimal(line.substr(at, end - at));
    if (!number) continue;
    last = number;
    std::size_t unit = end;
    while (unit < line.size() && (line[unit] == ' ' || line[unit] == '\t')) ++unit;
    if (double factor = unit_factor(line.substr(unit)); factor != 0) return to_bytes(*number * factor);
  }
  return last ? to_bytes(*last * 1048576.0) : 0;
}

WinsxsAnalyzeResult parse_winsxs_report(std::string_view text) {
  WinsxsAnalyzeResult result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    std::string line = platform::ascii_lower(trim_space(raw));

    if (is_size_line(line)) result.reclaimable_size = saturating_add(result.reclaimable_size, size_line_bytes(line));
    if (is_package_line(line)) {
      result.analysis_succeeded = true;
      if (auto count = first_count(line)) result.reclaimable_packages = *count;
    }
    if (is_recommendation_line(line)) {
      result.analysis_succeeded = true;
      std::string_view answer = recommendation_answer(line);
      if (answer.starts_with("是") || answer.starts_with("yes") || answer.starts_with("true")) {
        result.cleanup_recommended = true;
      } else if (answer.starts_with("否") || answer.starts_with("no") || answer.starts_with("false")) {
        result.cleanup_recommended = false;
      }
    }
  }
  return result;
}

std::optional<std::uint32_t> scan_percent(std::string_view line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (!is_digit(line[at])) continue;
    std::size_t sign = line.find('%', at);
    if (sign == std::string_view::npos) continue;
    auto number = parse_decimal(line.substr(at, sign - at));
    if (!number) continue;
    double v = std::isnan(*number) ? 0 : *number;
    if (v <= 0) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

void PercentLines::feed(std::string_view chunk) {
  pending_.append(chunk);
  std::size_t from = 0;
  for (std::size_t lf; (lf = pending_.find('\n', from)) != std::string::npos; from = lf + 1) {
    // Invalid UTF-8 never stands between a digit and its "%", so the raw bytes scan alike.
    auto value = scan_percent(std::string_view(pending_).substr(from, lf + 1 - from));
    if (value && *value > highest_) {
      highest_ = *value;
      if (on_rise_) on_rise_(*value);
    }
  }
  pending_.erase(0, from);
}

}  // namespace marsolin::system_slim
