#include "scanner/registry/reg_file.h"

#include <cstdint>

#include "core/strfmt.h"

namespace marsolin::registry {
namespace {

constexpr const char* k_not_export = "备份文件不是 reg 导出的格式";
constexpr const char* k_odd_key = "备份文件里有无法识别的注册表项";
constexpr const char* k_outside = "备份文件写入了该节点以外的注册表位置";
constexpr std::u16string_view k_header = u"Windows Registry Editor Version 5.00";

// The registry's own bounds, checked before anything is written.
constexpr std::size_t k_longest_key_name = 255;
constexpr std::size_t k_longest_value_name = 16383;
constexpr std::uint32_t k_reg_sz = 1, k_reg_binary = 3, k_reg_dword = 4, k_reg_link = 6;

std::string odd_line(std::size_t n) { return strfmt("备份文件第 {} 行无法识别", n); }
std::string deleting_line(std::size_t n) { return strfmt("备份文件第 {} 行要删除注册表内容，导出的备份不会这样写", n); }

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimmed(std::u16string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string lowered(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

bool starts_nocase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && lowered(s.substr(0, prefix.size())) == prefix;
}

std::u16string widen_ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

int hex_digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  c = ascii_lower(c);
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The key path with each spelling of its root a file may use.
std::vector<std::u16string> allowed_roots(std::string_view key_path, bool wow64) {
  auto slash = key_path.find('\\');
  if (slash == std::string_view::npos) return {};
  std::string hive(key_path.substr(0, slash));
  std::string rest(key_path.substr(slash));
  std::vector<std::string> hives;
  if (hive == "HKCU") hives = {"HKEY_CURRENT_USER", "HKCU"};
  if (hive == "HKLM") hives = {"HKEY_LOCAL_MACHINE", "HKLM"};
  std::vector<std::string> rests{rest};
  constexpr std::string_view software = "\\SOFTWARE\\";
  if (wow64 && lowered(widen_ascii(rest)).starts_with(u"\\software\\")) {
    rests.push_back("\\SOFTWARE\\WOW6432Node\\" + rest.substr(software.size()));
  }
  std::vector<std::u16string> out;
  for (const auto& h : hives) {
    for (const auto& r : rests) out.push_back(lowered(widen_ascii(h + r)));
  }
  return out;
}

// The name's path below the allowed key ("" for the key itself), in the
// file's own spelling; none when it lies elsewhere.
std::optional<std::u16string_view> below(std::u16string_view name, const std::vector<std::u16string>& roots) {
  std::u16string low = lowered(name);
  for (const auto& root : roots) {
    if (low == root) return std::u16string_view();
    if (low.size() > root.size() && low.starts_with(root) && low[root.size()] == u'\\') {
      return name.substr(root.size() + 1);
    }
  }
  return std::nullopt;
}

// Every name on the path is one the registry can hold.
bool usable_path(std::u16string_view path) {
  if (path.empty()) return true;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = path.find(u'\\', at);
    std::size_t length = (end == std::u16string_view::npos ? path.size() : end) - at;
    if (length == 0 || length > k_longest_key_name) return false;
    if (end == std::u16string_view::npos) return true;
    at = end + 1;
  }
}

struct Line {
  std::u16string_view text;
  std::size_t number = 0;
};

// Lines end at CRLF, a lone CR or a lone LF.
std::vector<Line> split_lines(std::u16string_view text) {
  std::vector<Line> lines;
  std::size_t at = 0, number = 1;
  while (at < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", at);
    if (end == std::u16string_view::npos) end = text.size();
    lines.push_back(Line{text.substr(at, end - at), number++});
    if (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ++end;
    at = end + 1;
  }
  return lines;
}

// The quoted text that starts just past `at`'s opening quote, its escapes
// resolved; `at` ends past the closing quote. None for an escape reg does
// not write or a quote never closed.
std::optional<std::u16string> quoted(std::u16string_view line, std::size_t& at) {
  std::u16string out;
  while (at < line.size()) {
    char16_t c = line[at++];
    if (c == u'"') return out;
    if (c != u'\\') {
      out.push_back(c);
      continue;
    }
    if (at >= line.size()) return std::nullopt;
    switch (line[at++]) {
      case u'\\': out.push_back(u'\\'); break;
      case u'"': out.push_back(u'"'); break;
      case u'n': out.push_back(u'\n'); break;
      case u'r': out.push_back(u'\r'); break;
      case u'0': out.push_back(u'\0'); break;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> utf16le(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

// "hex:" (REG_BINARY) or "hex(N):" with N in hex: the type, and where the
// bytes start.
std::optional<std::uint32_t> hex_type(std::u16string_view data, std::size_t& start) {
  if (starts_nocase(data, u"hex:")) {
    start = 4;
    return k_reg_binary;
  }
  if (!starts_nocase(data, u"hex(")) return std::nullopt;
  std::size_t close = data.find(u')');
  if (close == std::u16string_view::npos || close == 4 || close > 12 || close + 1 >= data.size() ||
      data[close + 1] != u':') {
    return std::nullopt;
  }
  std::uint32_t type = 0;
  for (std::size_t i = 4; i < close; ++i) {
    int d = hex_digit(data[i]);
    if (d < 0) return std::nullopt;
    type = type * 16 + static_cast<std::uint32_t>(d);
  }
  start = close + 2;
  return type;
}

// "00,1f,…": two hex digits an item, a comma between; nothing is no bytes.
std::optional<std::vector<std::uint8_t>> hex_bytes(std::u16string_view list) {
  std::vector<std::uint8_t> out;
  if (trimmed(list).empty()) return out;
  std::size_t at = 0;
  for (;;) {
    std::size_t comma = list.find(u',', at);
    auto item = trimmed(list.substr(at, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - at));
    if (item.size() != 2 || hex_digit(item[0]) < 0 || hex_digit(item[1]) < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hex_digit(item[0]) * 16 + hex_digit(item[1])));
    if (comma == std::u16string_view::npos) return out;
    at = comma + 1;
  }
}

std::wstring wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

// One value line (its continuation lines taken from `lines` past `i`).
Result<platform::RegValueCopy> read_value(std::u16string_view line, const std::vector<Line>& lines, std::size_t& i) {
  const std::size_t number = lines[i].number;
  std::size_t at = 1;
  std::u16string name;
  if (line.front() == u'"') {
    auto quoted_name = quoted(line, at);
    if (!quoted_name || quoted_name->find(u'\0') != std::u16string::npos ||
        quoted_name->size() > k_longest_value_name) {
      return err(odd_line(number));
    }
    name = std::move(*quoted_name);
  }
  if (at >= line.size() || line[at] != u'=') return err(odd_line(number));
  std::u16string_view data = line.substr(at + 1);
  if (data == u"-") return err(deleting_line(number));
  platform::RegValueCopy value{wide(name), 0, {}};
  std::size_t start = 0;
  if (!data.empty() && data.front() == u'"') {
    std::size_t end = 1;
    auto text = quoted(data, end);
    if (!text || end != data.size()) return err(odd_line(number));
    text->push_back(u'\0');  // as reg stores a text it writes
    value.type = k_reg_sz;
    value.data = utf16le(*text);
  } else if (starts_nocase(data, u"dword:")) {
    auto digits = data.substr(6);
    if (digits.size() != 8) return err(odd_line(number));
    std::uint32_t v = 0;
    for (char16_t c : digits) {
      int d = hex_digit(c);
      if (d < 0) return err(odd_line(number));
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    value.type = k_reg_dword;
    value.data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                  static_cast<std::uint8_t>(v >> 24)};
  } else if (auto type = hex_type(data, start)) {
    std::u16string list(data.substr(start));
    while (!list.empty() && list.back() == u'\\') {
      list.pop_back();
      if (++i >= lines.size()) return err(odd_line(number));
      list += trimmed(lines[i].text);
    }
    auto bytes = hex_bytes(list);
    if (!bytes) return err(odd_line(number));
    // A link value would make a key lead elsewhere; no export holds one.
    if (*type == k_reg_link) return err(odd_line(number));
    value.type = *type;
    value.data = std::move(*bytes);
  } else {
    return err(odd_line(number));
  }
  return value;
}

}  // namespace

Result<std::vector<platform::RegKeyCopy>> read_reg_file(std::string_view bytes, std::string_view key_path, bool wow64) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xFE) {
    return err(k_not_export);
  }
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  if (text.find(u'\0') != std::u16string::npos) return err(k_not_export);
  auto roots = allowed_roots(key_path, wow64);
  if (roots.empty()) return err(k_not_export);

  const auto lines = split_lines(text);
  std::vector<platform::RegKeyCopy> keys;
  bool header_seen = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto line = trimmed(lines[i].text);
    if (line.empty()) continue;
    if (!header_seen) {
      if (line != k_header) return err(k_not_export);
      header_seen = true;
      continue;
    }
    if (line.front() == u';') continue;
    if (line.front() == u'[') {
      // The name runs to the last "]", which ends the line.
      std::size_t close = line.rfind(u']');
      if (close == 0 || close + 1 != line.size()) return err(k_odd_key);
      std::u16string_view name = line.substr(1, close - 1);
      bool deleting = !name.empty() && name.front() == u'-';
      if (deleting) name.remove_prefix(1);
      auto path = below(name, roots);
      if (!path) return err(k_outside);
      if (deleting) return err(deleting_line(lines[i].number));
      if (!usable_path(*path) || name.back() == u'\\') return err(k_odd_key);
      keys.push_back(platform::RegKeyCopy{wide(*path), {}});
      continue;
    }
    if ((line.front() != u'@' && line.front() != u'"') || keys.empty()) return err(odd_line(lines[i].number));
    auto value = read_value(line, lines, i);
    if (!value) return std::move(value).take_error();
    keys.back().values.push_back(std::move(*value));
  }
  if (!header_seen) return err(k_not_export);
  return keys;
}

std::optional<std::string> reg_file_problem(std::string_view bytes, std::string_view key_path, bool wow64) {
  auto read = read_reg_file(bytes, key_path, wow64);
  if (!read) return read.error();
  return std::nullopt;
}

}  // namespace marsolin::registry
