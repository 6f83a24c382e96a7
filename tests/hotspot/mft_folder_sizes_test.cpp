#include "scanner/hotspot/mft_folder_sizes.h"

#include <gtest/gtest.h>

#include "core/string_bounds.h"

namespace marsolin::scanner::hotspot {
namespace {

mft::MftRecord folder(std::uint64_t number, std::uint64_t parent, std::string name) {
  mft::MftRecord r;
  r.file_name = std::move(name);
  r.record_number = number;
  r.parent_record = parent;
  r.is_directory = true;
  return r;
}

mft::MftRecord file(std::uint64_t number, std::uint64_t parent, std::uint64_t size, bool has_size = true) {
  mft::MftRecord r;
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  r.file_name = "f" + std::to_string(number);
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  r.record_number = number;
  r.parent_record = parent;
  r.data_size = size;
  r.has_size = has_size;
  r.modified_secs = number;
  return r;
}

TEST(TableFolderSizes, SumsUpTheTreeAndLeavesOutWhatCannotBePlaced) {
  const std::vector<mft::MftRecord> records = {
      folder(30, 5, "Users"),   folder(31, 30, "Ann"),   folder(31, 30, "Ann"),  // listed twice: placed once
      folder(40, 41, "loop"),   folder(41, 40, "pool"),                          // never reaches the root
      folder(50, 99, "orphan"), folder(51, 50, "child"),                         // parent missing
      file(60, 5, 7),           file(61, 31, 100),       file(62, 31, 0),
      file(63, 30, 0, false),   file(64, 51, 1000),      file(65, 40, 1000),
  };
  MftFolderSizes tree(records, 'C');
  EXPECT_EQ(tree.folder_count(), 3u);  // C:\, Users, Ann
  auto scan = tree.add_file_sizes();
  EXPECT_EQ(scan.files, 4u);  // the empty and the unsized file count; the unplaced ones do not
  ASSERT_EQ(scan.unsized.size(), 1u);
  EXPECT_EQ(*tree.folder_path(scan.unsized[0].parent) + "\\" + scan.unsized[0].name, "C:\\Users\\f63");
  tree.add_file(scan.unsized[0].parent, 20, 5000);
  auto map = tree.aggregate();
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at("C:\\"), (FolderTotals{127, 3, 61'000}));
  EXPECT_EQ(map.at("C:\\Users"), (FolderTotals{120, 2, 61'000}));
  EXPECT_EQ(map.at("C:\\Users\\Ann"), (FolderTotals{100, 1, 61'000}));
}

TEST(TableFolderSizes, FoldersWithOnlyEmptyFilesHaveNoEntry) {
  const std::vector<mft::MftRecord> records = {folder(30, 5, "Empty"), folder(31, 30, "Inner"), file(40, 31, 0)};
  MftFolderSizes tree(records, 'D');
  tree.add_file_sizes();
  EXPECT_TRUE(tree.aggregate().empty());
}

}  // namespace
}  // namespace marsolin::scanner::hotspot
