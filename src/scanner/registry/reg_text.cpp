#include "scanner/registry/reg_text.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "core/strfmt.h"
#include "platform/files.h"
#include "platform/text.h"
#include "scanner/registry/reg_file.h"

namespace marsolin::registry {
namespace {

// reg keeps a line to 80 columns, going on after a backslash.
constexpr std::size_t k_line_width = 80;

std::string reg_quoted(const std::wstring& text) {
  std::string out = "\"";
  for (char c : platform::to_utf8(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool has_line_break(const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; }

// Whether the units pair up as UTF-16 must: a lone surrogate would not
// survive the file's UTF-8 to UTF-16 round.
bool well_formed(const std::wstring& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// A string value as a quoted line when that gives the same bytes back: one
// NUL at its end and none before, no line break, well formed.
std::optional<std::wstring> plain_text(const std::vector<std::uint8_t>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::wstring text(data.size() / 2, L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  if (text.back() != L'\0') return std::nullopt;
  text.pop_back();
  if (text.find(L'\0') != std::wstring::npos || has_line_break(text) || !well_formed(text)) return std::nullopt;
  return text;
}

void add_hex(std::vector<std::string>& lines, std::string line, const std::vector<std::uint8_t>& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02x", data[i]);
    std::string next = piece;
    if (i + 1 < data.size()) next += ',';
    if (i > 0 && line.size() + next.size() + 1 > k_line_width) {
      lines.push_back(line + "\\");
      line = "  ";
    }
    line += next;
  }
  lines.push_back(std::move(line));
}

void add_value(std::vector<std::string>& lines, const platform::RegValueCopy& value) {
  std::string head = value.name.empty() ? "@=" : reg_quoted(value.name) + "=";
  if (value.type == REG_SZ) {
    if (auto text = plain_text(value.data)) {
      lines.push_back(head + reg_quoted(*text));
      return;
    }
  }
  if (value.type == REG_DWORD && value.data.size() == 4) {
    std::uint32_t v =
        value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (std::uint32_t{value.data[3]} << 24);
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(v));
    lines.push_back(head + text);
    return;
  }
  char kind[24] = "hex:";
  if (value.type != REG_BINARY) std::snprintf(kind, sizeof kind, "hex(%lx):", static_cast<unsigned long>(value.type));
  add_hex(lines, head + kind, value.data);
}

}  // namespace

Result<std::vector<std::string>> reg_key_lines(std::string_view key_path,
                                               const std::vector<platform::RegKeyCopy>& tree) {
  std::vector<std::string> lines;
  for (const auto& key : tree) {
    // A name that UTF-8 cannot carry would come back as another name.
    if (has_line_break(key.path) || !well_formed(key.path))
      return err("注册表项名无法写入备份: " + platform::to_utf8(key.path));
    std::string name = "[";
    name += key_path;
    if (!key.path.empty()) {
      name += '\\';
      name += platform::to_utf8(key.path);
    }
    name += ']';
    lines.push_back(std::move(name));
    for (const auto& value : key.values) {
      if (has_line_break(value.name) || !well_formed(value.name))
        return err("注册表值名无法写入备份: " + platform::to_utf8(value.name));
      add_value(lines, value);
    }
    lines.emplace_back();
  }
  return lines;
}

Result<std::vector<std::string>> copy_key_lines(HKEY root, std::string_view root_name, const std::wstring& subkey,
                                                REGSAM view) {
  auto tree = platform::read_key_tree(root, subkey, view);
  if (!tree) return std::move(tree).take_error();
  return reg_key_lines(std::string(root_name) + "\\" + platform::to_utf8(subkey), *tree);
}

Result<void> import_reg_file(std::string_view bytes, std::string_view key_path, REGSAM view) {
  auto keys = read_reg_file(bytes, key_path, view == KEY_WOW64_32KEY);
  if (!keys) return std::move(keys).take_error();
  auto slash = key_path.find('\\');
  auto hive = key_path.substr(0, slash);
  if (slash == std::string_view::npos || (hive != "HKCU" && hive != "HKLM"))
    return err("不支持的注册表根: " + std::string(hive));
  return platform::write_key_tree(hive == "HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                                  platform::to_wide(key_path.substr(slash + 1)), *keys, view);
}

}  // namespace marsolin::registry
