#include "platform/path_text.h"

#include <gtest/gtest.h>

namespace marsolin::scanner {
namespace {

TEST(PathText, OneKeyPerFolderWhateverTheSpelling) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"C:\\", "C:\\"},
      {"C:", "C:\\"},
      {"C:\\a\\", "C:\\a"},
      {"C:/a//b", "C:\\a\\b"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"\\\\server\\share\\d", "\\\\server\\share\\d"},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_key(c.path), c.key) << c.path;
}

TEST(PathText, ParentsStopAtTheDriveRoot) {
  EXPECT_EQ(parent_key("C:\\Users"), "C:\\");
  EXPECT_EQ(parent_key("C:\\Users\\Ann\\"), "C:\\Users");
  EXPECT_EQ(parent_key("\\\\?\\C:\\x"), "\\\\?\\C:\\");
  EXPECT_FALSE(parent_key("C:\\"));
  EXPECT_FALSE(parent_key("\\\\?\\C:\\"));
  EXPECT_FALSE(parent_key("relative"));
}

TEST(PathText, LastComponentIsEmptyForADriveRoot) {
  EXPECT_EQ(last_component("C:\\"), "");
  EXPECT_EQ(last_component("C:\\a\\b\\"), "b");
  EXPECT_EQ(last_component("C:\\Program Files"), "Program Files");
}

TEST(PathText, DepthCountsComponentsBelowTheRoot) {
  EXPECT_EQ(depth_below("C:\\", "C:\\a\\b"), 2u);
  EXPECT_EQ(depth_below("C:\\Data\\", "C:/Data/a"), 1u);
  EXPECT_EQ(depth_below("C:\\Data", "C:\\Data"), 0u);
  EXPECT_FALSE(depth_below("C:\\Data", "C:\\Database\\x"));
  EXPECT_FALSE(depth_below("C:\\Data", "D:\\Data\\x"));
  EXPECT_FALSE(depth_below("C:\\Data", "C:\\data\\x"));  // letter case counts
}

TEST(PathText, SamePathComparesComponents) {
  EXPECT_TRUE(same_path("C:\\a\\", "C:\\a"));
  EXPECT_TRUE(same_path("C:/a", "C:\\a"));
  EXPECT_FALSE(same_path("C:\\a", "C:\\ab"));
  EXPECT_EQ(join_path("C:\\", "x"), "C:\\x");
  EXPECT_EQ(join_path("C:\\a", "x"), "C:\\a\\x");
}

}  // namespace
}  // namespace marsolin::scanner
