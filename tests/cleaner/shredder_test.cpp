// The shredder on real bytes: what the file holds after each pass, the order
// of flushes and truncation, random names, folders of any depth.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "cleaner/shredder.h"
#include "scratch.h"

namespace marsolin::cleaner {
namespace {

using testing::no_services;
using testing::on_disk;
using testing::Scratch;
using testing::utf8;

// Reads the file at every step, as another program could.
class Recorder final : public ShredObserver {
 public:
  struct Seen {
    ShredStep step;
    int pass;
    std::string bytes;
    std::wstring path;
  };
  void on_step(ShredStep step, int pass, const std::wstring& path) override {
    seen.push_back({step, pass, step == ShredStep::deleted ? "" : testing::read_bytes(path), path});
  }
  std::vector<Seen> seen;
};

TEST(Shredder, EachPassReachesTheDiskBeforeTheNextAndTruncationComesLast) {
  Scratch s(L"shred");
  const std::size_t size = k_shred_chunk * 2 + k_shred_chunk / 2;
  auto file = s.file(L"secret-report.docx", std::string(size, 'S'));
  Recorder rec;
  auto results = shred_targets(no_services, {utf8(file)}, &rec);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].success) << results[0].error;
  EXPECT_EQ(results[0].path, utf8(file));
  EXPECT_FALSE(on_disk(file));

  ASSERT_EQ(rec.seen.size(), 6u);
  const ShredStep order[] = {ShredStep::pass_flushed,      ShredStep::pass_flushed, ShredStep::pass_flushed,
                             ShredStep::truncated_flushed, ShredStep::renamed,      ShredStep::deleted};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(rec.seen[i].step, order[i]) << i;
  EXPECT_EQ(rec.seen[0].bytes, std::string(size, '\x00'));
  EXPECT_EQ(rec.seen[1].bytes, std::string(size, '\xFF'));
  const auto& random = rec.seen[2].bytes;
  ASSERT_EQ(random.size(), size);
  EXPECT_LT(std::count(random.begin(), random.end(), '\xFF'), static_cast<long>(size / 100));
  EXPECT_LT(std::count(random.begin(), random.end(), '\x00'), static_cast<long>(size / 100));
  EXPECT_EQ(random.find(std::string(64, 'S')), std::string::npos);
  EXPECT_EQ(rec.seen[3].bytes, "");

  // The new name: same folder, 18 characters like the old one, no extension.
  std::wstring seen_path = rec.seen[4].path;
  if (seen_path.starts_with(L"\\\\?\\")) seen_path = seen_path.substr(4);
  auto renamed = std::filesystem::path(seen_path);
  EXPECT_EQ(renamed.parent_path(), file.parent_path());
  auto name = utf8(renamed.filename());
  EXPECT_EQ(name.size(), 18u);
  EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << name;
}

TEST(Shredder, AnEmptyFileGetsNoPassButIsRenamedAndDeleted) {
  Scratch s(L"shred");
  auto file = s.file(L"empty.txt", "");
  Recorder rec;
  auto results = shred_targets(no_services, {utf8(file)}, &rec);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].success);
  ASSERT_EQ(rec.seen.size(), 2u);
  EXPECT_EQ(rec.seen[0].step, ShredStep::renamed);
  EXPECT_EQ(rec.seen[1].step, ShredStep::deleted);
}

TEST(Shredder, RandomNames) {
  EXPECT_EQ(shred_name_length(5), 8u);
  EXPECT_EQ(shred_name_length(12), 12u);
  EXPECT_EQ(shred_name_length(40), 32u);
  std::uint64_t state = 1;
  EXPECT_EQ(xorshift_step(state), 1082269761u);  // 1 ^ 1<<13 = 8193; ^ >>7 = 8257; ^ <<17
  EXPECT_NE(random_shred_name(12, 3), random_shred_name(12, 5));
  EXPECT_EQ(random_shred_name(12, 3), random_shred_name(12, 3));
}

TEST(Shredder, FoldersAreShreddedFileByFileAtAnyDepthAndRemoved) {
  Scratch s(L"shred");
  auto folder = s.dir() / L"queue";
  std::vector<std::filesystem::path> files = {folder / L"a.txt", folder / L"b.txt"};
  auto deep = folder;
  for (int i = 0; i < 11; ++i) deep /= L"d" + std::to_wstring(i);
  files.push_back(deep / L"bottom.txt");
  for (const auto& f : files) testing::write_bytes(f, "data");
  auto empty = s.dir() / L"empty";
  std::filesystem::create_directories(empty);

  Recorder rec;
  auto results = shred_targets(no_services, {utf8(folder), utf8(empty)}, &rec);
  ASSERT_EQ(results.size(), 4u);
  for (const auto& r : results) EXPECT_TRUE(r.success) << r.path << " " << r.error;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < 3; ++i) paths.push_back(results[i].path);
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> want;
  for (const auto& f : files) want.push_back(utf8(f));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(paths, want);
  EXPECT_EQ(results[3].path, utf8(empty));
  // Every file went through the passes: nothing was removed unshredded.
  EXPECT_EQ(
      std::count_if(rec.seen.begin(), rec.seen.end(), [](const auto& x) { return x.step == ShredStep::pass_flushed; }),
      9);
  EXPECT_FALSE(on_disk(folder));
  EXPECT_FALSE(on_disk(empty));
}

TEST(Shredder, RefusalsAndMissingPaths) {
  Scratch s(L"shred");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"C:\\Windows\\Temp\\mg-never.txt", "系统目录下的文件不做粉碎处理"},
      {"c:\\WINDOWSAPPS\\x.txt", "系统目录下的文件不做粉碎处理"},
      {"C:\\ProgramData\\Vendor\\x.txt", "系统目录下的文件不做粉碎处理"},
      {utf8(s.dir() / L"missing.txt"), "不是一个文件"},
  };
  testing::write_bytes(L"C:\\Windows\\Temp\\mg-never.txt", "stay");
  for (const auto& c : cases) {
    auto r = shred_targets(no_services, {c.path});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].success);
    EXPECT_EQ(r[0].error, c.error) << c.path;
  }
  EXPECT_EQ(testing::read_bytes(L"C:\\Windows\\Temp\\mg-never.txt"), "stay");
  ::DeleteFileW(L"C:\\Windows\\Temp\\mg-never.txt");
}

}  // namespace
}  // namespace marsolin::cleaner
