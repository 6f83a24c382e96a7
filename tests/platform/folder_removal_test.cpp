// Removing an empty folder: attributes are cleared only to let the removal
// through, and a folder that stays keeps them.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/files.h"
#include "platform/walk.h"
#include "support/fixture.h"

namespace marsolin::platform {
namespace {

using testing::FixtureDir;
using testing::write_text;

constexpr DWORD k_read_only_hidden_system = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD kept_attributes(const std::filesystem::path& path) {
  return ::GetFileAttributesW(path.c_str()) & k_read_only_hidden_system;
}

TEST(RemoveEmptyFolder, AFolderThatStaysKeepsItsAttributes) {
  FixtureDir d{"folder-removal"};
  std::filesystem::path full = d / "full";
  write_text(full / "keep.txt", "k");
  ASSERT_TRUE(::SetFileAttributesW(full.c_str(), k_read_only_hidden_system));
  // Wine keeps no read-only bit on folders; hidden and system it keeps.
  const DWORD before = kept_attributes(full);
  ASSERT_TRUE(before & FILE_ATTRIBUTE_HIDDEN) << before;

  EXPECT_FALSE(remove_empty_folder(full));
  EXPECT_EQ(kept_attributes(full), before);
  EXPECT_TRUE(is_plain_file(full / "keep.txt"));
  ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(RemoveEmptyFolder, AnEmptyReadOnlyHiddenSystemFolderGoes) {
  FixtureDir d{"folder-removal"};
  std::filesystem::path empty = d / "empty";
  ASSERT_TRUE(make_dirs(empty));
  ASSERT_TRUE(::SetFileAttributesW(empty.c_str(), k_read_only_hidden_system));
  EXPECT_TRUE(remove_empty_folder(empty));
  EXPECT_FALSE(path_exists(empty));
}

}  // namespace
}  // namespace marsolin::platform
