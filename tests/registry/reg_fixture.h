#pragma once
// Registry fixtures made with Wine's own reg tool, and the reading of the
// .reg files it writes.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/tool_lookup.h"

namespace marsolin::registry::testing {

inline std::filesystem::path reg_exe() {
  auto tools = platform::system_tool_lookup();
  EXPECT_TRUE(tools);
  return tools ? *tools->find(L"reg.exe") : std::filesystem::path(L"C:\\windows\\system32\\reg.exe");
}

// Runs reg with the arguments; the whole output when it fails.
inline platform::ChildOutput run_reg(const std::vector<std::wstring>& args) {
  auto run = platform::run_captured(reg_exe(), args);
  EXPECT_TRUE(run) << (run ? "" : run.error());
  if (run) return *run;
  platform::ChildOutput failed;
  failed.exit_code = 1;
  return failed;
}

inline void reg_ok(const std::vector<std::wstring>& args) {
  auto out = run_reg(args);
  ASSERT_EQ(out.exit_code, 0u) << platform::to_utf8(args.empty() ? L"" : args[0]) << " " << out.out << out.err;
}

inline bool key_exists(HKEY root, const std::wstring& subkey) {
  return static_cast<bool>(platform::RegKey::open(root, subkey, KEY_READ));
}

// A name of this process under HKCR\Applications, non-ASCII included.
inline std::wstring association_name(const std::wstring& stem) {
  return L"marsolin-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + stem + L".exe";
}

// The UTF-16LE text of a .reg file (after its mark) as UTF-8 lines, CRLF split.
inline std::vector<std::string> reg_file_lines(const std::filesystem::path& file) {
  auto bytes = platform::read_file(file);
  EXPECT_TRUE(bytes);
  std::vector<std::string> lines;
  if (!bytes || bytes->size() < 2) return lines;
  EXPECT_EQ(bytes->substr(0, 2), "\xFF\xFE");
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes->data() + 2), (bytes->size() - 2) / 2);
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find(L"\r\n", at);
    EXPECT_NE(end, std::wstring::npos) << "every line ends in CRLF";
    if (end == std::wstring::npos) end = text.size();
    lines.push_back(platform::to_utf8(text.substr(at, end - at)));
    at = end + 2;
  }
  return lines;
}

}  // namespace marsolin::registry::testing
