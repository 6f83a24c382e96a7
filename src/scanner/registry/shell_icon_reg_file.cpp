#include "scanner/registry/shell_icon_reg_file.h"

#include <vector>

#include "platform/files.h"

namespace marsolin::registry {
namespace {

// Characters an importer may pass over before the first visible one.
bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == 0x00A0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string lowered(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

std::u16string widen_ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// The key path with each spelling of its root the importer takes.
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

bool under(std::u16string_view name, const std::vector<std::u16string>& roots) {
  std::u16string low = lowered(name);
  for (const auto& root : roots) {
    if (low == root) return true;
    if (low.size() > root.size() && low.starts_with(root) && low[root.size()] == u'\\') return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> reg_file_problem(std::string_view bytes, std::string_view key_path, bool wow64) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xFE) {
    return "备份文件不是 reg 导出的格式";
  }
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  if (text.find(u'\0') != std::u16string::npos) return "备份文件不是 reg 导出的格式";
  auto roots = allowed_roots(key_path, wow64);
  if (roots.empty()) return "备份文件不是 reg 导出的格式";

  bool header_seen = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", at);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view line(text.data() + at, end - at);
    at = end + 1;
    std::size_t first = 0;
    while (first < line.size() && is_blank(line[first])) ++first;
    line.remove_prefix(first);
    if (line.empty()) continue;
    if (!header_seen) {
      if (line != u"Windows Registry Editor Version 5.00") return "备份文件不是 reg 导出的格式";
      header_seen = true;
      continue;
    }
    if (line.front() != u'[') continue;
    // The importer reads the name up to the last "]".
    std::size_t close = line.rfind(u']');
    if (close == std::u16string_view::npos || close == 0) return "备份文件里有无法识别的注册表项";
    for (char16_t c : line.substr(close + 1)) {
      if (!is_blank(c)) return "备份文件里有无法识别的注册表项";
    }
    std::u16string_view name = line.substr(1, close - 1);
    if (!name.empty() && name.front() == u'-') name.remove_prefix(1);
    if (!under(name, roots)) return "备份文件写入了该节点以外的注册表位置";
  }
  if (!header_seen) return "备份文件不是 reg 导出的格式";
  return std::nullopt;
}

Result<std::string> read_back_export(const std::filesystem::path& file) {
  auto bytes = platform::read_file(file);
  if (!bytes) return err("导出的文件无法读回: " + bytes.error());
  if (bytes->empty()) return err("导出的文件为空");
  return bytes;
}

}  // namespace marsolin::registry
