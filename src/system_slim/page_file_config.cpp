#include "system_slim/page_file_config.h"

#include <limits>

#include "core/strfmt.h"
#include "core/utf8.h"
#include "system_slim/slim_size_text.h"

namespace marsolin::system_slim {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string_view without_trailing_commas(std::u32string_view token) {
  while (!token.empty() && token.back() == U',') token.remove_suffix(1);
  return token;
}

std::string to_text(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, static_cast<std::uint32_t>(c));
  return out;
}

// An unsigned decimal with an optional leading "+"; anything else, or an
// overflow, reads as 0.
std::uint64_t read_megabytes(std::u32string_view token) {
  if (!token.empty() && token.front() == U'+') token.remove_prefix(1);
  if (token.empty()) return 0;
  std::uint64_t value = 0;
  for (char32_t c : token) {
    if (c < U'0' || c > U'9') return 0;
    std::uint64_t digit = c - U'0';
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<PagingFileEntry> entry_of(std::u32string_view line) {
  std::vector<std::u32string_view> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_white_space(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !is_white_space(line[end])) ++end;
    if (end > at) tokens.push_back(line.substr(at, end - at));
    at = end;
  }
  if (tokens.empty()) return std::nullopt;
  std::u32string_view path = without_trailing_commas(tokens[0]);
  if (path.size() < 3 || path[1] != U':' || path[2] != U'\\') return std::nullopt;
  PagingFileEntry entry;
  entry.path = to_text(path);
  if (tokens.size() > 2) {
    std::uint64_t mb = read_megabytes(without_trailing_commas(tokens[2]));
    // A count past what bytes can hold is no size either.
    entry.maximum_size = mb > (std::numeric_limits<std::uint64_t>::max() >> 20) ? 0 : mb << 20;
  }
  return entry;
}

bool on_system_drive(const std::string& path) {
  return path.size() >= 2 && (path[0] == 'c' || path[0] == 'C') && path[1] == ':';
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

constexpr const char* k_single_template = "当前分页文件: {}。建议将虚拟内存迁移到非系统盘以释放 C 盘空间";

}  // namespace

std::vector<PagingFileEntry> parse_paging_files(std::string_view raw) {
  std::vector<std::u32string> strings(1);
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    char32_t unit =
        static_cast<unsigned char>(raw[i]) | (static_cast<char32_t>(static_cast<unsigned char>(raw[i + 1])) << 8);
    if (unit == 0) {
      strings.emplace_back();
      continue;
    }
    // Each surrogate unit on its own, paired or not, stands for nothing readable.
    strings.back().push_back(unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
  }
  std::vector<PagingFileEntry> entries;
  for (const auto& s : strings) {
    if (s.empty()) break;
    if (auto entry = entry_of(s)) entries.push_back(std::move(*entry));
  }
  return entries;
}

SystemSlimItem build_pagefile_item(const std::vector<PagingFileEntry>& entries,
                                   const std::function<std::optional<std::uint64_t>(const std::string&)>& file_length) {
  std::vector<std::string> system_texts, other_texts;
  std::uint64_t system_total = 0, other_total = 0;
  for (const auto& entry : entries) {
    std::uint64_t size = file_length(entry.path).value_or(entry.maximum_size);
    std::string text = strfmt("{} ({})", entry.path, slim_size_text(size));
    if (on_system_drive(entry.path)) {
      system_texts.push_back(std::move(text));
      system_total = saturating_add(system_total, size);
    } else {
      other_texts.push_back(std::move(text));
      other_total = saturating_add(other_total, size);
    }
  }

  SystemSlimItem item;
  item.id = "pagefile";
  item.name = "虚拟内存";
  if (entries.empty()) {
    item.description = strfmt(k_single_template, "系统管理");
  } else if (entries.size() == 1 && system_texts.size() == 1) {
    item.description = strfmt(k_single_template, system_texts.front());
  } else {
    std::vector<std::string> all = system_texts;
    all.insert(all.end(), other_texts.begin(), other_texts.end());
    item.description =
        strfmt("分页文件分布在 {} 个磁盘: {}。", system_total > 0 && other_total > 0 ? "多" : "1", joined(all));
  }
  item.warning = "虚拟内存对系统稳定性至关重要，不建议直接删除，请通过系统设置迁移到其他磁盘";
  const bool on_c = system_total > 0;
  if (on_c) item.status_text = "检测到 C 盘分页文件，可按需迁移到其他磁盘";
  else if (!entries.empty()) item.status_text = "C 盘未检测到分页文件，无需迁移";
  else item.status_text = "当前由系统自动管理，未读取到固定分页文件配置";
  item.enabled = on_c;
  item.size = on_c ? system_total : other_total;
  item.actionable = on_c;
  item.action_text = on_c ? "打开系统设置" : "无需操作";
  item.analyzing = false;
  return item;
}

}  // namespace marsolin::system_slim
