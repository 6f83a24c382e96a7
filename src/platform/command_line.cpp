#include "platform/command_line.h"

namespace marsolin::platform {

std::vector<std::string> split_outside_quotes(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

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

Result<std::wstring> cmd_run_line(std::wstring_view cmd, std::wstring_view program,
                                  const std::vector<std::wstring>& switches) {
  if (program.empty() || program.find_first_of(L"\"%!") != std::wstring_view::npos) {
    return err("程序路径含有 cmd 无法安全传递的字符");
  }
  std::wstring inner = L"\"" + std::wstring(program) + L"\"";
  for (const auto& s : switches) {
    bool plain = !s.empty();
    for (wchar_t c : s) {
      bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                std::wstring_view(L"/:._-=").find(c) != std::wstring_view::npos;
      plain = plain && ok;
    }
    if (!plain) return err("参数含有 cmd 无法安全传递的字符");
    inner += L" " + s;
  }
  return build_command_line(cmd, {}) + L" /D /C \"" + inner + L"\"";
}

}  // namespace marsolin::platform
