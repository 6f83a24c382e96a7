#include "platform/command_line.h"

namespace marsolin::platform {

std::wstring quote_argument(std::wstring_view arg) {
  bool wrap = arg.empty() || arg.find_first_of(L" \t") != std::wstring_view::npos;
  std::wstring out;
  out.reserve(arg.size() + 2);
  if (wrap) out.push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') out.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (wrap) {
    out.append(backslashes, L'\\');
    out.push_back(L'"');
  }
  return out;
}

std::wstring join_arguments(const std::vector<std::wstring>& args) {
  std::wstring out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out.push_back(L' ');
    out.append(quote_argument(args[i]));
  }
  return out;
}

std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::wstring out;
  out.push_back(L'"');
  out.append(program);
  out.push_back(L'"');
  if (!args.empty()) out.append(L" ").append(join_arguments(args));
  return out;
}

}  // namespace marsolin::platform
