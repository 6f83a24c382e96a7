// Cases Python's str.lower cannot show (broken input, unpaired surrogates)
// and the ones path keys rely on; unicode_oracle.py checks every code point.
#include "platform/case_fold.h"
#include "platform/char_classes.h"

#include <gtest/gtest.h>

namespace marsolin::platform {
namespace {

TEST(AsciiLower, OnlyAToZ) {
  EXPECT_EQ(ascii_lower(std::string_view("C:\\Program Files\\APP.EXE @[`{")), "c:\\program files\\app.exe @[`{");
  EXPECT_EQ(ascii_lower(std::string_view("ÉİΣ Z")), "ÉİΣ z");  // non-ASCII letters stay
  EXPECT_EQ(ascii_lower(std::wstring_view(L"ÉİΣ Z")), L"ÉİΣ z");
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_EQ(ascii_lower('['), '[');
}

TEST(LowerFull, Utf8Cases) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"C:\\Program Files\\APP", "c:\\program files\\app"},
      {"ΟΔΟΣ", "οδος"},        // final sigma
      {"ΟΔΟΣ ΑΒ", "οδος αβ"},  // final before a space
      {"ΣΑ", "σα"},            // not final at the start
      {"ΑΣ'Β", "ασ'β"},        // an apostrophe is skipped: a letter follows
      {"İ", "i\xCC\x87"},      // one code point becomes two
      {"ẞ", "ß"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret: outside the 16-bit plane
      {"a\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},  // a broken byte becomes U+FFFD
      {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_full(c.in), c.out) << c.in;
}

TEST(LowerFull, WideKeepsUnpairedSurrogates) {
  EXPECT_EQ(lower_full(std::wstring_view(L"A\xD800"
                                         L"B")),
            std::wstring(L"a\xD800"
                         L"b"));
  EXPECT_EQ(lower_full(std::wstring_view(L"\xDC00\x0130")), std::wstring(L"\xDC00i\x0307"));
  EXPECT_EQ(lower_full(std::wstring_view(L"\xD801\xDC00")), std::wstring(L"\xD801\xDC28"));
  // A surrogate is no letter: the sigma after it is not final.
  EXPECT_EQ(lower_full(std::wstring_view(L"\xD800\x03A3")), std::wstring(L"\xD800\x03C3"));
}

TEST(LowerFull, CodePointOutOfContext) {
  EXPECT_EQ(lower_code_point(U'\u03A3'), U"\u03C3");
  EXPECT_EQ(lower_code_point(U'\u0130'), U"i\u0307");
  EXPECT_EQ(lower_code_point(U'a'), U"a");
}

TEST(CharClasses, Samples) {
  EXPECT_TRUE(is_alphabetic(U'中'));
  EXPECT_TRUE(is_alphabetic(U'\u0345'));  // a mark that is alphabetic
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_TRUE(is_numeric(U'\u2167'));  // Roman numeral eight: numeric, no digit
  EXPECT_FALSE(is_decimal_digit(U'\u2167'));
  EXPECT_TRUE(is_decimal_digit(U'\u0663'));  // Arabic-Indic three
  EXPECT_FALSE(is_numeric(U'一'));           // a CJK numeral is a letter here
  EXPECT_FALSE(is_alphabetic(0x110000));
}

}  // namespace
}  // namespace marsolin::platform
