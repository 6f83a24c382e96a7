// Reading the user's leftover whitelist, its normal form and containment.
#include <gtest/gtest.h>

#include "cleaner/leftover_whitelist.h"

namespace marsolin::scanner {
namespace {

TEST(LeftoverWhitelist, NormalForm) {
  struct Case {
    const char* given;
    const char* normal;
  };
  const Case cases[] = {
      {"C:/Users/U/AppData/Local/Foo/", "c:\\users\\u\\appdata\\local\\foo"},
      {"\\\\?\\C:\\Foo", "c:\\foo"},
      {"\\\\.\\C:\\Foo", "c:\\foo"},
      {"\\\\?\\UNC\\Srv\\Share\\X", "\\\\srv\\share\\x"},
      {"C:\\", "c:\\"},
      {"C:\\\\\\", "c:\\"},
      {"D:\\ΟΔΟΣ", "d:\\οδος"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_whitelist_path(c.given), c.normal) << c.given;
  EXPECT_EQ(whitelist_display_path("C:/Users/U/Foo\\"), "C:\\Users\\U\\Foo");
}

TEST(LeftoverWhitelist, ContainmentNeedsABoundary) {
  std::vector<LeftoverWhitelistEntry> list{{"C:\\Users\\u\\AppData\\Local\\Foo", "2024-01-01T00:00:00+00:00"}};
  EXPECT_TRUE(is_path_whitelisted(list, "C:\\Users\\u\\AppData\\Local\\Foo"));
  EXPECT_TRUE(is_path_whitelisted(list, "c:/users/U/appdata/local/foo/bar"));
  EXPECT_FALSE(is_path_whitelisted(list, "C:\\Users\\u\\AppData\\Local\\Foobar"));
  EXPECT_FALSE(is_path_whitelisted({}, "C:\\anything"));
}

TEST(LeftoverWhitelist, StrictParsing) {
  auto good = parse_leftover_whitelist_file(
      "{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"path\": \"C:\\\\A\",\n      \"addedAt\": \"x\",\n"
      "      \"extra\": 3\n    }\n  ],\n  \"other\": true\n}");
  ASSERT_TRUE(good) << good.error();
  ASSERT_EQ(good->size(), 1u);
  EXPECT_EQ((*good)[0].path, "C:\\A");
  auto only_entries = parse_leftover_whitelist_file("{\"entries\": []}");
  ASSERT_TRUE(only_entries);
  EXPECT_TRUE(only_entries->empty());
  ASSERT_TRUE(parse_leftover_whitelist_file("{}"));

  // Records written as the arrays of their values, alone or mixed.
  struct Good {
    const char* text;
    std::vector<std::string> paths;
  };
  const Good arrays[] = {
      {"[]", {}},
      {"[1]", {}},
      {"[1, []]", {}},
      {"[1, [[\"C:\\\\A\", \"x\"], {\"path\": \"C:\\\\B\", \"addedAt\": \"y\"}]]", {"C:\\A", "C:\\B"}},
      {"{\"entries\": [[\"C:\\\\C\", \"z\"]]}", {"C:\\C"}},
  };
  for (const auto& g : arrays) {
    auto list = parse_leftover_whitelist_file(g.text);
    ASSERT_TRUE(list) << g.text << ": " << list.error();
    std::vector<std::string> paths;
    for (const auto& e : *list) paths.push_back(e.path);
    EXPECT_EQ(paths, g.paths) << g.text;
  }

  const char* bad[] = {
      "{\"entries\": [{\"path\": \"C:\\\\A\"}]}",
      "{\"entries\": [{\"path\": 1, \"addedAt\": \"x\"}]}",
      "{\"entries\": [], \"entries\": []}",
      "{\"entries\": [{\"path\": \"a\", \"path\": \"b\", \"addedAt\": \"x\"}]}",
      "{\"version\": \"1\"}",
      "{\"version\": -1}",
      "{} x",
      "[1, [], 3]",
      "[\"1\"]",
      "[1, {}]",
      "[1, [[\"C:\\\\A\"]]]",
      "[1, [[\"C:\\\\A\", \"x\", \"y\"]]]",
      "[1, [[1, \"x\"]]]",
      "[] x",
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_leftover_whitelist_file(text)) << text;
}

}  // namespace
}  // namespace marsolin::scanner
