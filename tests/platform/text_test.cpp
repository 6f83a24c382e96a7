#include "platform/error.h"
#include "platform/known_folders.h"
#include "platform/text.h"

#include <gtest/gtest.h>

namespace marsolin::platform {
namespace {

TEST(Text, RoundTripsAllPlanes) {
  const std::string samples[] = {"", "C:\\Users\\张三\\AppData", "日本語のファイル", "emoji \xF0\x9F\x98\x80 end"};
  for (const auto& s : samples) EXPECT_EQ(to_utf8(to_wide(s)), s);
  EXPECT_EQ(to_wide("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
}

TEST(Text, LossyWhereInputIsBroken) {
  // An unpaired surrogate from the file system becomes U+FFFD.
  EXPECT_EQ(to_utf8(std::wstring(L"a\xD800"
                                 L"b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(to_utf8(std::wstring(L"\xDC00")), "\xEF\xBF\xBD");
  // Broken UTF-8 becomes U+FFFD, never a crash or a dropped character after it.
  EXPECT_EQ(to_wide("a\xFF"
                    "b"),
            std::wstring(L"a\xFFFD"
                         L"b"));
  EXPECT_EQ(to_wide("\xE4\xB8"), std::wstring(L"\xFFFD\xFFFD"));
  EXPECT_EQ(to_wide("\xED\xA0\x80"), std::wstring(L"\xFFFD\xFFFD\xFFFD"));  // encoded surrogate
}

TEST(OsErrorText, CarriesMessageAndCode) {
  auto text = os_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_NE(text.find("(os error 2)"), std::string::npos) << text;
  EXPECT_GT(text.size(), std::string(" (os error 2)").size()) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST(KnownFolders, LocalAppDataIsAbsolute) {
  auto p = local_app_data();
  ASSERT_TRUE(p) << p.error();
  EXPECT_TRUE(p->is_absolute());
}

}  // namespace
}  // namespace marsolin::platform
