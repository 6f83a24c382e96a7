#pragma once
// Reading what DISM prints: the component-store report of an analysis, and
// the percentages of its text progress bars. Pure text work, no system calls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "system_slim/slim_records.h"

namespace marsolin::system_slim {

// The report (standard output, decoded) turned into a result; lines that
// are not size, package-count or recommendation lines are ignored.
WinsxsAnalyzeResult parse_winsxs_report(std::string_view text);

// The bytes one size line names (the line lower-cased): the first number
// followed by a unit (bytes, KB, MB, GB, TB), else the last number in MB;
// 0 when it holds no number.
std::uint64_t size_line_bytes(std::string_view line);

// The first percentage of a line: digits up to a "%" that read as a decimal
// number, clamped to 0 … 4,294,967,295 and truncated.
std::optional<std::uint32_t> scan_percent(std::string_view line);

// Feeds a pipe's chunks in, cuts them into lines at line feeds (a carriage
// return ends no line, so a bar redrawn by CR is scanned once its LF comes)
// and calls `on_rise` each time a line's percentage tops every earlier one.
// A last line without a line feed is never scanned.
class PercentLines {
 public:
  explicit PercentLines(std::function<void(std::uint32_t)> on_rise) : on_rise_(std::move(on_rise)) {}
  void feed(std::string_view chunk);

 private:
  std::function<void(std::uint32_t)> on_rise_;
  std::string pending_;
  std::uint32_t highest_ = 0;
};

}  // namespace marsolin::system_slim
