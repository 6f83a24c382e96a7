#include "scanner/hotspot/folder_tally.h"

#include <gtest/gtest.h>

namespace marsolin::scanner::hotspot {
namespace {

TEST(FolderTally, EveryFileCountsInEveryAncestorWithinTheListingDepth) {
  FolderTally tally;
  tally.add_file(L"", 1);
  tally.add_file(L"a", 10);
  tally.add_file(L"a\\b", 100);
  tally.add_file(L"a\\b\\c\\d\\e", 1000);  // deeper than the listing
  tally.add_file(L"a\\b", 0);              // empty files count as files
  auto rolled = tally.roll_up(2);
  EXPECT_EQ(rolled.root, (FolderTotals{1111, 5, 0}));
  ASSERT_EQ(rolled.folders.size(), 2u);
  EXPECT_EQ(rolled.folders[L"a"], (FolderTotals{1110, 4, 0}));
  EXPECT_EQ(rolled.folders[L"a\\b"], (FolderTotals{1100, 3, 0}));
}

TEST(FolderTally, MergedTalliesEqualOne) {
  FolderTally one, left, right;
  const std::pair<const wchar_t*, std::uint64_t> files[] = {
      {L"x", 5}, {L"y\\z", 7}, {L"x", 11}, {L"y", 13}, {L"x\\q\\r", 17}};
  int i = 0;
  for (auto [dir, size] : files) {
    one.add_file(dir, size);
    (i++ % 2 ? left : right).add_file(dir, size);
  }
  left.merge(std::move(right));
  auto a = one.roll_up(8);
  auto b = left.roll_up(8);
  EXPECT_EQ(a.root, b.root);
  EXPECT_EQ(a.folders, b.folders);
  EXPECT_EQ(a.folders.size(), 5u);  // x, x\q, x\q\r, y, y\z
}

TEST(FolderTally, SizesSaturate) {
  FolderTally tally;
  tally.add_file(L"a", UINT64_MAX - 1);
  tally.add_file(L"a", 5);
  EXPECT_EQ(tally.roll_up(1).root.total_size, UINT64_MAX);
}

}  // namespace
}  // namespace marsolin::scanner::hotspot
