#include "platform/drive_letter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text.h"

namespace marsolin::platform {
namespace {

TEST(DriveLetterIn, FirstAsciiLetterUpperCased) {
  struct Case {
    std::string text;
    std::optional<char> letter;
  };
  const Case cases[] = {
      {"d", 'D'},
      {"D", 'D'},
      {"d:", 'D'},
      {"D:\\", 'D'},
      {"  d:\\Users", 'D'},  // leading blanks
      {"1 - e", 'E'},        // digits and marks before the letter
      {"z", 'Z'},
      {"a", 'A'},
      {"", std::nullopt},
      {"12:\\", std::nullopt},
      {"::", std::nullopt},
      {"@[`{", std::nullopt},  // the neighbours of A-Z and a-z
      {"\xc3\xa9"
       "f",
       'F'},                            // a non-ASCII letter is no drive
      {"\xef\xbc\xa4:", std::nullopt},  // full-width D
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drive_letter_in(c.text), c.letter) << c.text;
    EXPECT_EQ(drive_letter_in(to_wide(c.text)), c.letter) << c.text << " (UTF-16)";
  }
}

}  // namespace
}  // namespace marsolin::platform
