// The canonical form every guard judges: the hostile spellings of one place
// all come out as that place.
#include <gtest/gtest.h>

#include <windows.h>

#include "cleaner/path_guard.h"
#include "platform/text.h"

namespace marsolin::cleaner {
namespace {

std::string short_name_of(const std::wstring& long_path) {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetShortPathNameW(long_path.c_str(), buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? platform::to_utf8(std::wstring(buf, n)) : std::string();
}

TEST(CanonicalPath, HostileSpellingsResolveToThePlaceActedOn) {
  struct Case {
    const char* given;
    const char* lowered;
    PathProblem problem;
  };
  const Case cases[] = {
      {"C:\\Temp\\..\\Windows\\System32\\x", "c:\\windows\\system32\\x", PathProblem::none},
      {"C:/Windows/System32/x", "c:\\windows\\system32\\x", PathProblem::none},
      {"\\\\?\\C:\\Windows\\.\\System32\\x", "c:\\windows\\system32\\x", PathProblem::none},
      {"c:\\WINDOWS\\system32\\X\\", "c:\\windows\\system32\\x", PathProblem::none},
      {"C:\\", "c:\\", PathProblem::volume_root},
      {"C:/", "c:\\", PathProblem::volume_root},
      {"\\\\?\\C:\\", "c:\\", PathProblem::volume_root},
      {"D:\\\\", "d:\\", PathProblem::volume_root},
      {"D:\\.", "d:\\", PathProblem::volume_root},
      {"C:\\Windows\\..\\..", "c:\\", PathProblem::volume_root},
      {"C:", "c:", PathProblem::not_absolute},
      {"C:Windows", "c:windows", PathProblem::not_absolute},
      {"\\Windows", "\\windows", PathProblem::not_absolute},
      {"Windows\\System32", "windows\\system32", PathProblem::not_absolute},
      {"", "", PathProblem::not_absolute},
      {"\\\\.\\PhysicalDrive0", "physicaldrive0", PathProblem::not_absolute},
  };
  for (const auto& c : cases) {
    auto p = canonical_path(c.given);
    EXPECT_EQ(p.lowered, c.lowered) << c.given;
    EXPECT_EQ(p.problem, c.problem) << c.given;
    EXPECT_EQ(p.given, c.given);
  }
}

TEST(CanonicalPath, ShortNamesAreExpandedWhereThePathExists) {
  auto shortened = short_name_of(L"C:\\Program Files\\Common Files");
  if (shortened.empty() || shortened.find('~') == std::string::npos) GTEST_SKIP() << "no 8.3 names here";
  auto existing = canonical_path(shortened);
  EXPECT_EQ(existing.lowered, "c:\\program files\\common files");
  // A name below that does not exist keeps its text, its parents are expanded.
  auto missing = canonical_path(shortened + "\\NOSUCH~1\\x.dll");
  EXPECT_EQ(missing.lowered, "c:\\program files\\common files\\nosuch~1\\x.dll");
}

TEST(CanonicalPath, ExtendedFormIsWhatWin32Gets) {
  EXPECT_EQ(canonical_path("C:/a/./b/../c").win32, L"\\\\?\\C:\\a\\c");
  EXPECT_EQ(canonical_path("\\\\?\\UNC\\srv\\share\\x").win32, L"\\\\?\\UNC\\srv\\share\\x");
}

TEST(CanonicalPath, ProfileLayoutKnowsThisUser) {
  auto layout = read_profile_layout();
  ASSERT_FALSE(layout.profile_roots.empty());
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", buf, MAX_PATH);
  ASSERT_GT(n, 0u);
  auto mine = canonical_path(platform::to_utf8(std::wstring(buf, n)));
  EXPECT_TRUE(is_profile_root(mine.lowered, layout)) << mine.lowered;
}

}  // namespace
}  // namespace marsolin::cleaner
