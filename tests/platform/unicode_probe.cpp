// The Windows side of the Unicode oracle (unicode_oracle.py):
//   unicode_probe dump   every code point but the surrogates, one line each:
//                        "<cp> <lower code points, comma-separated> <classes>"
//                        with classes A (alphabetic), N (numeric), D (decimal
//                        digit) or "-", and "!" when the UTF-8, UTF-16 and
//                        single-code-point mappings disagree.
//   unicode_probe lines  reads hex-encoded UTF-8 lines and answers
//                        "<hex of lower_full(utf8)> <hex of lower_full(utf16)>".
//   unicode_probe console reads hex-encoded lines of tool output and answers
//                        "<hex of decode_console_output(bytes)>", after a
//                        first line "codepages <OEM> <ANSI>".
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "core/utf8.h"
#include "platform/case_fold.h"
#include "platform/child_process.h"
#include "platform/char_classes.h"
#include "platform/text.h"

namespace {

using namespace marsolin;

std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string bytes_of(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::u32string decode(const std::string& utf8) {
  std::u32string out;
  for (std::size_t at = 0, n = 0; at < utf8.size(); at += n) out.push_back(decode_utf8_at(utf8, at, n));
  return out;
}

void dump() {
  std::string out;
  char head[16];
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string one;
    append_utf8(one, cp);
    std::string lowered = platform::lower_full(one);
    std::u32string points = decode(lowered);
    bool agree = points == platform::lower_code_point(cp) &&
                 platform::to_utf8(platform::lower_full(std::wstring_view(platform::to_wide(one)))) == lowered;
    std::snprintf(head, sizeof head, "%X ", static_cast<unsigned>(cp));
    out += head;
    for (std::size_t i = 0; i < points.size(); ++i) {
      std::snprintf(head, sizeof head, i ? ",%X" : "%X", static_cast<unsigned>(points[i]));
      out += head;
    }
    out.push_back(' ');
    std::size_t before = out.size();
    if (platform::is_alphabetic(cp)) out.push_back('A');
    if (platform::is_numeric(cp)) out.push_back('N');
    if (platform::is_decimal_digit(cp)) out.push_back('D');
    if (out.size() == before) out.push_back('-');
    if (!agree) out.push_back('!');
    out.push_back('\n');
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void lines() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string text = bytes_of(line);
    std::string wide = platform::to_utf8(platform::lower_full(std::wstring_view(platform::to_wide(text))));
    std::cout << hex_of(platform::lower_full(text)) << ' ' << hex_of(wide) << '\n';
  }
}

void console() {
  std::cout << "codepages " << ::GetOEMCP() << ' ' << ::GetACP() << '\n';
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << hex_of(platform::decode_console_output(bytes_of(line))) << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "dump") {
    std::printf("version %s\n", platform::unicode_version());
    dump();
  } else if (mode == "lines") {
    lines();
  } else if (mode == "console") {
    console();
  } else {
    std::fprintf(stderr, "usage: unicode_probe dump|lines|console\n");
    return 2;
  }
  return 0;
}
