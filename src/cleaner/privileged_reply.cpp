#include "cleaner/privileged_reply.h"

#include <cstdint>

namespace marsolin::cleaner {
namespace {

// Decodes one UTF-8 character at `at` (valid text assumed; a bad byte counts
// as one non-space character).
std::uint32_t code_point_at(std::string_view s, std::size_t at, std::size_t* length) {
  auto b = static_cast<unsigned char>(s[at]);
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || at + extra >= s.size() + (extra == 0 ? 1 : 0)) {
    *length = 1;
    return 0xFFFD;
  }
  std::uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  *length = static_cast<std::size_t>(extra) + 1;
  return c;
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string trim_unicode_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t n = 1;
    if (!is_white_space(code_point_at(s, begin, &n))) break;
    begin += n;
  }
  std::size_t end = begin;
  for (std::size_t at = begin; at < s.size();) {
    std::size_t n = 1;
    bool space = is_white_space(code_point_at(s, at, &n));
    at += n;
    if (!space) end = at;
  }
  return std::string(s.substr(begin, end - begin));
}

Result<std::string> build_privileged_request(std::string_view verb, std::initializer_list<std::string_view> fields) {
  std::string out(verb);
  auto clean = [](std::string_view f) {
    return f.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
  };
  if (verb.empty() || !clean(verb)) return err("特权请求字段包含非法字符");
  for (auto f : fields) {
    if (!clean(f)) return err("特权请求字段包含非法字符");
    out += '\t';
    out += f;
  }
  return out;
}

Result<void> interpret_privileged_reply(std::string_view reply) {
  std::string t = trim_unicode_space(reply);
  if (t == "ok") return ok();
  if (t.starts_with("err\t")) return err(t.substr(4));
  return err(t);
}

}  // namespace marsolin::cleaner
