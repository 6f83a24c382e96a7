#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "core/string_bounds.h"

namespace marsolin::platform {
namespace {

// What the child's standard parsing makes of a command line.
std::vector<std::wstring> parse(const std::wstring& line) {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out(argv, argv + count);
  ::LocalFree(argv);
  return out;
}

TEST(CommandLine, ArgumentsAreWrittenByTheStandardRule) {
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say\"hi", L"say\\\"hi"},
      {L"C:\\dir\\", L"C:\\dir\\"},              // no quote follows: kept
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},  // doubled before the closing quote
      {L"a\\\"b", L"a\\\\\\\"b"},                // doubled before an escaped quote
      {L"/select,", L"/select,"},
  };
  for (const auto& [arg, written] : cases) EXPECT_EQ(quote_argument(arg), written) << arg;
}
MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END

TEST(CommandLine, ChildParsingGivesTheArgumentsBack) {
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  const std::vector<std::wstring> args = {
      L"",          L"a b", L"C:\\a b\\",           L"\"quoted\"", L"x\\\\\"y", L"trail\\\\", L"50% & more | ^caret",
      L"中文 路径", L"\t",  L"\\\\server\\share\\",
  };
  auto parsed = parse(build_command_line(L"C:\\Windows\\explorer.exe", args));
  ASSERT_EQ(parsed.size(), args.size() + 1);
  EXPECT_EQ(parsed[0], L"C:\\Windows\\explorer.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(parsed[i + 1], args[i]) << i;
}
MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END

}  // namespace
}  // namespace marsolin::platform
