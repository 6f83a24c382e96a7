#include "core/json_read.h"

#include <gtest/gtest.h>

#include "core/trim.h"
#include "core/utf8.h"

namespace marsolin {
namespace {

TEST(ParseJsonDocument, StrictDocuments) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"a":1})", true},
      {" \r\n\t{\"a\":1}\n ", true},
      {R"({"a":{"b":1,"c":[{"b":2},{"b":3}]},"b":2})", true},  // the same key in other objects
      {R"({"a":1,"a":2})", false},
      {R"({"a":{"b":1,"b":2}})", false},
      {R"([{"x":1},{"x":1,"x":1}])", false},
      {"\xEF\xBB\xBF{\"a\":1}", false},
      {R"({"a":1} {"a":1})", false},
      {R"({"a":1}x)", false},
      {"{\"a\":\"\xC3\x28\"}", false},
      {"", false},
      // The parser takes a NUL byte for the end of the text.
      {std::string("{\"a\":1}\0{\"a\":2}", 15), false},
      {std::string("{\"a\":1}\0", 8), false},
  };
  for (const auto& [text, parses] : cases) EXPECT_EQ(parse_json_document(text).has_value(), parses) << text;
  EXPECT_EQ(parse_json_document(R"({"k":1,"k":2})").error(), "duplicate field `k`");
}

TEST(ParseJsonDocument, ByteOrderMarksAreDroppedOnlyOnRequest) {
  std::string two = "\xEF\xBB\xBF\xEF\xBB\xBF{}";
  EXPECT_EQ(drop_byte_order_marks(two), "{}");
  EXPECT_EQ(drop_byte_order_marks("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
  EXPECT_TRUE(parse_json_document(drop_byte_order_marks(two)));
}

TEST(DumpPretty, TwoSpacesUtf8AsIsNoFinalLineEnd) {
  Json j;
  j["路径"] = "C:\\数据\n\"x\"";
  j["n"] = nullptr;
  j["list"] = Json::array({1, 2});
  j["empty"] = Json::array();
  EXPECT_EQ(dump_pretty(j),
            "{\n  \"路径\": \"C:\\\\数据\\n\\\"x\\\"\",\n  \"n\": null,\n  \"list\": [\n    1,\n    2\n  ],\n"
            "  \"empty\": []\n}");
}

TEST(Utf8, Validity) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},     {"中文 ✓ 😀", true},      {"\xC3\x28", false},         {"\xE4\xB8", false},
      {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xFF", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

TEST(TrimSpace, UnicodeWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},       {"\xE3\x80\x80名称\xE3\x80\x80", "名称"},  // ideographic space
      {"\xC2\xA0x\t\r\n", "x"}, {"   ", ""},
      {"\xE3\x80", "\xE3\x80"},  // a broken sequence is no space
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_space(text), trimmed) << text;
}

}  // namespace
}  // namespace marsolin
