#pragma once
// Fills "{}" placeholders in order, for the fixed texts the program shows and
// logs. Deliberately tiny: fmt is compiled in one file only (diagnostics).
#include <string>
#include <string_view>
#include <type_traits>

namespace marsolin {

namespace detail {
inline void append_arg(std::string& out, std::string_view s) { out.append(s); }
inline void append_arg(std::string& out, const std::string& s) { out.append(s); }
inline void append_arg(std::string& out, const char* s) { out.append(s ? s : ""); }
inline void append_arg(std::string& out, char c) { out.push_back(c); }
inline void append_arg(std::string& out, bool b) { out.append(b ? "true" : "false"); }
template <class N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
void append_arg(std::string& out, N n) {
  out.append(std::to_string(n));
}

inline void format_rest(std::string& out, std::string_view pattern) { out.append(pattern); }

template <class A, class... Rest>
void format_rest(std::string& out, std::string_view pattern, const A& a, const Rest&... rest) {
  auto at = pattern.find("{}");
  if (at == std::string_view::npos) {
    out.append(pattern);
    return;
  }
  out.append(pattern.substr(0, at));
  append_arg(out, a);
  format_rest(out, pattern.substr(at + 2), rest...);
}
}  // namespace detail

template <class... Args>
std::string strfmt(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  detail::format_rest(out, pattern, args...);
  return out;
}

}  // namespace marsolin
