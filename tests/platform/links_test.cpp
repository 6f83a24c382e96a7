// Which reparse points are links, which names can become a path component,
// and when one path lies inside another.
#include <gtest/gtest.h>

#include "platform/links.h"
#include "platform/path_compare.h"

namespace marsolin::platform {
namespace {

TEST(ReparseTags, NameSurrogatesAndUnknownTagsAreLinksDataTagsAreNot) {
  struct Case {
    std::uint32_t tag;
    bool link;
  };
  const Case cases[] = {
      {0xA000000C, true},                        // symbolic link
      {0xA0000003, true},                        // junction, mount point
      {0xA000001D, true},                        // LX symlink
      {0x00000000, true},                        // Wine's host symlink
      {0x8000FFFF, true},                        // a tag nobody here knows
      {0x80000017, false},                       // WOF: a compressed system file
      {0x80000013, false},                       // deduplication
      {0x9000001A, false},                       // cloud files
      {0x9000F01A, false},                       // cloud files, sub-tag
      {0x9000101A, false}, {0xC0000004, false},  // HSM
      {0x80000021, false},                       // OneDrive
      {0x9000001C, false},                       // ProjFS placeholder
  };
  constexpr std::uint32_t reparse = 0x400, directory = 0x10;
  for (const auto& c : cases) {
    EXPECT_EQ(is_link_tag(c.tag), c.link) << std::hex << c.tag;
    EXPECT_EQ(is_link(reparse, c.tag), c.link) << std::hex << c.tag;
    EXPECT_EQ(is_link(reparse | directory, c.tag), c.link) << std::hex << c.tag;
    // Without the reparse-point bit the tag means nothing.
    EXPECT_FALSE(is_link(directory, c.tag)) << std::hex << c.tag;
  }
}

TEST(NamesFromDisk, SeparatorsColonsNulAndDotNamesCannotBePlaced) {
  for (std::wstring_view bad :
       {std::wstring_view(L".."), std::wstring_view(L"."), std::wstring_view(L""), std::wstring_view(L"..\\x"),
        std::wstring_view(L"a/b"), std::wstring_view(L"a:b"), std::wstring_view(L"a\0b", 3)}) {
    EXPECT_FALSE(is_placeable_name(bad)) << std::wstring(bad).size();
  }
  for (std::wstring_view good : {L"a", L"...", L".x", L"x.", L"名字 1.txt"}) EXPECT_TRUE(is_placeable_name(good));
  EXPECT_FALSE(is_placeable_name(std::string_view("..\\..\\Users")));
  EXPECT_TRUE(is_placeable_name(std::string_view("report.docx")));
}

TEST(PathContains, CanonicalCaseFoldedAndByComponent) {
  struct Case {
    const char* container;
    const char* inner;
    bool contains;
  };
  const Case cases[] = {
      {"C:\\Windows", "C:\\Windows", true},
      {"C:\\Windows", "c:\\WINDOWS\\System32", true},
      {"c:\\windows\\", "C:/Windows/System32/x.dll", true},
      {"C:\\", "C:\\Windows", true},
      {"C:", "C:\\Windows", true},
      {"\\\\?\\C:\\Users", "C:\\Users\\bob", true},
      {"C:\\Users\\bob", "\\\\?\\c:\\users\\BOB\\Documents", true},
      {"C:\\Temp\\..\\Windows", "C:\\Windows\\System32", true},
      {"C:\\x", "C:\\x\\.\\y", true},
      {"C:\\Users\\ΟΔΟΣ", "c:\\users\\οδος\\a", true},
      {"\\\\srv\\share", "\\\\?\\UNC\\SRV\\Share\\x", true},
      {"C:\\Win", "C:\\Windows", false},
      {"C:\\Windows\\System32", "C:\\Windows", false},
      {"C:\\Windows", "D:\\Windows", false},
      {"C:\\Windows", "C:\\Windows\\..\\Users", false},
      {"\\\\srv\\share", "\\\\srv\\share2\\x", false},
      {"", "C:\\", false},
      {"C:\\", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_contains(c.container, c.inner), c.contains) << c.container << " / " << c.inner;
}

TEST(PathContains, TheComparisonFormKeepsARootsSeparatorAndNeverClimbsAboveIt) {
  EXPECT_EQ(path_compare_form("C:/"), "c:\\");
  EXPECT_EQ(path_compare_form("C:\\Windows\\..\\..\\.."), "c:\\");
  EXPECT_EQ(path_compare_form("\\\\?\\C:\\A\\\\B\\"), "c:\\a\\b");
  EXPECT_EQ(path_compare_form("\\\\srv\\share\\..\\.."), "\\\\srv\\share");
}

}  // namespace
}  // namespace marsolin::platform
