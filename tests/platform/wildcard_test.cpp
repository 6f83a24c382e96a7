// Wildcard segments: which characters are wild is the builder's choice.
#include <gtest/gtest.h>

#include "platform/wildcard.h"

namespace marsolin::platform {
namespace {

// "*" and "?" wild, everything else literal.
WildcardSegment rule_segment(std::string_view text) {
  WildcardSegment s;
  for (char c : text) {
    if (c == '*') {
      s.add_any_run();
    } else if (c == '?') {
      s.add_any_one();
    } else {
      s.add_text(std::string_view(&c, 1));
    }
  }
  return s;
}

TEST(Wildcard, SegmentsMatchWholeNamesWithCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"GPUCache", "*Cache", true},
      {"gpucache", "*Cache", false},
      {"Cache", "*Cache", true},
      {"CacheX", "*Cache", false},
      {"a.cache.b", "*cache*", true},
      {"CLR_v4.0", "CLR_v*", true},
      {"Temp12Dir", "Temp*Dir", true},
      {"TempDir", "Temp*Dir", true},
      {"TemDir", "Temp*Dir", false},
      {"cache", "cach?", true},
      {"cach", "cach?", false},
      {"caches", "cach?", false},
      {"缓存x", "??x", true},
      {"缓存x", "?x", false},
      {"abcabd", "*ab?", true},
      {"[x]", "[x]", true},
      {"x", "[x]", false},
      {"", "*", true},
      {"anything", "*", true},
      {"a", "", false},
      {"aXbXc", "a*b*c", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(segment_matches(c.name, rule_segment(c.pattern)), c.matches) << c.name << " ~ " << c.pattern;
}

TEST(Wildcard, StarSegmentKeepsQuestionMarksLiteral) {
  EXPECT_TRUE(segment_matches("a?b", star_segment("a?b")));
  EXPECT_FALSE(segment_matches("axb", star_segment("a?b")));
  EXPECT_TRUE(segment_matches("Profile 1", star_segment("Profile *")));
  EXPECT_FALSE(star_segment("Cache").wild());
  EXPECT_EQ(star_segment("Cache").text(), "Cache");
  EXPECT_TRUE(star_segment("C*").wild());
}

}  // namespace
}  // namespace marsolin::platform
