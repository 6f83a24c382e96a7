// The duplicate finder over a drive of the test's own: which profile and
// folders are searched, and which files can never be offered as copies.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>

#include "platform/handle.h"
#include "platform/text.h"
#include "scanner/duplicates/duplicate_finder.h"
#include "support/fixture.h"
#include "test_drive.h"

namespace marsolin::scanner::duplicates {
namespace {

using testing::FixtureDir;
using testing::write_text;

constexpr std::size_t MiB = 1 << 20;

std::string u8(const std::filesystem::path& p) { return platform::to_utf8(p.native()); }

// Content that differs from `seed` to seed, at the start, the end or the middle.
std::string content(std::size_t size, char seed, std::size_t change_at = SIZE_MAX) {
  std::string s(size, seed);
  if (change_at < size) s[change_at] = static_cast<char>(seed + 1);
  return s;
}

void set_modified(const std::filesystem::path& p, std::int64_t unix_seconds) {
  platform::unique_handle h(::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(h);
  std::uint64_t ticks = static_cast<std::uint64_t>(unix_seconds + 11'644'473'600LL) * 10'000'000ULL;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(::SetFileTime(h.get(), nullptr, nullptr, &ft));
}

using PathSets = std::set<std::set<std::string>>;

PathSets path_sets(const std::vector<DuplicateGroup>& groups, const std::string& strip) {
  PathSets out;
  for (const auto& g : groups) {
    std::set<std::string> paths;
    for (const auto& f : g.files) paths.insert(f.path.substr(f.path.rfind(strip) == 0 ? strip.size() : 0));
    EXPECT_EQ(paths.size(), g.files.size()) << "a path listed twice";
    out.insert(paths);
  }
  return out;
}

class DuplicateDrive : public ::testing::Test {
 protected:
  void map() {
    drive_ = std::make_unique<testing::MappedDrive>(dir_.path());
    ASSERT_TRUE(drive_->ok());
  }
  char letter() const { return drive_->letter(); }
  std::string root() const { return drive_->root(); }
  FixtureDir dir_{"dups"};
  std::unique_ptr<testing::MappedDrive> drive_;
};

TEST_F(DuplicateDrive, SearchesTheLargestProfileAndNeverOffersAFileAsItsOwnCopy) {
  auto users = dir_ / L"Users";
  write_text(users / L"Public" / L"big.bin", content(40 * MiB / 10, 'p'));
  write_text(users / L"Alice" / L"a.bin", content(8'000'000, 'a'));
  write_text(users / L"Bob" / L"b.bin", content(20'000'000, 'b'));
  auto bob = users / L"Bob";
  auto docs = bob / L"Documents", down = bob / L"Downloads", desk = bob / L"Desktop";

  for (auto [p, t] : {std::pair{docs / L"a1", 300}, {down / L"a2", 100}, {desk / L"sub" / L"a3", 200}}) {
    write_text(p, content(MiB, 'A'));
    set_modified(p, t);
  }
  write_text(docs / L"under1", content(MiB - 1, 'U'));
  write_text(down / L"under2", content(MiB - 1, 'U'));
  write_text(docs / L"x1", content(2 * MiB, 'X', MiB));  // same size, same head and tail
  write_text(down / L"x2", content(2 * MiB, 'X'));
  write_text(docs / L"h1", content(3 * MiB, 'H'));
  ASSERT_TRUE(::CreateHardLinkW((down / L"h1link").c_str(), (docs / L"h1").c_str(), nullptr));
  write_text(desk / L"h1copy", content(3 * MiB, 'H'));
  write_text(docs / L"s.lnk", content(MiB, 'S'));
  write_text(down / L"s.LNK", content(MiB, 'S'));
  write_text(docs / L"x.lnk.bak", content(MiB, 'K'));
  write_text(down / L"x.lnk.bak", content(MiB, 'K'));
  write_text(docs / L".hidden", content(MiB, 'D'));
  write_text(down / L".hidden", content(MiB, 'D'));
  write_text(docs / L"1" / L"2" / L"3" / L"4" / L"deep5", content(MiB, '5'));
  write_text(down / L"deep5copy", content(MiB, '5'));
  write_text(docs / L"1" / L"2" / L"3" / L"4" / L"5" / L"deep6", content(MiB, '6'));
  write_text(down / L"deep6copy", content(MiB, '6'));
  write_text(docs / L"lock1", content(MiB, 'L'));
  write_text(down / L"lock2", content(MiB, 'L'));
  platform::unique_handle held(::CreateFileW((down / L"lock2").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  testing::make_dir_link(docs, bob / L"Pictures");  // an aliased personal folder
  map();

  auto roots = duplicate_search_roots(letter());
  std::vector<std::string> root_names;
  for (const auto& r : roots) root_names.push_back(u8(r));
  const std::string base = root() + "Users\\Bob\\";
  EXPECT_EQ(root_names, (std::vector<std::string>{base + "Documents", base + "Downloads", base + "Desktop"}));

  DuplicateScanStats stats;
  auto groups = find_duplicate_files(letter(), &stats);
  auto sets = path_sets(groups, base);
  std::set<std::string> hard_linked;
  for (const auto& s : sets) {
    if (s.count("Desktop\\h1copy")) hard_linked = s;
  }
  ASSERT_EQ(hard_linked.size(), 2u) << "the hard link is one file";
  EXPECT_TRUE(hard_linked.count("Documents\\h1") || hard_linked.count("Downloads\\h1link"));
  sets.erase(hard_linked);
  EXPECT_EQ(sets, (PathSets{{"Documents\\a1", "Downloads\\a2", "Desktop\\sub\\a3"},
                            {"Documents\\x.lnk.bak", "Downloads\\x.lnk.bak"},
                            {"Documents\\1\\2\\3\\4\\deep5", "Downloads\\deep5copy"}}));
  EXPECT_EQ(stats.same_file_paths, 1u);
  // Read whole: the three a's, both x's, h1 and its copy, the two .lnk.bak and deep5 with its copy;
  // lock1 is not, as lock2 could not even be sampled.
  EXPECT_EQ(stats.hashed_files, 11u);

  for (std::size_t i = 1; i < groups.size(); ++i) {
    EXPECT_GE((groups[i - 1].files.size() - 1) * groups[i - 1].size, (groups[i].files.size() - 1) * groups[i].size);
  }
  for (const auto& g : groups) {
    if (g.size == MiB && g.files.size() == 3) {
      EXPECT_EQ(g.files[0].modified, 100);
      EXPECT_EQ(g.files[1].modified, 200);
      EXPECT_EQ(g.files[2].modified, 300);
      EXPECT_EQ(g.hash, *hash_file_sha256(docs / L"a1"));
    }
  }
}

TEST_F(DuplicateDrive, WithoutAProfileTheTopFoldersAreSearched) {
  write_text(dir_ / L"Users" / L"Public" / L"p.bin", "x");
  write_text(dir_ / L"Users" / L"Default" / L"d.bin", "x");
  for (const wchar_t* name :
       {L"Windows", L"Recovery", L"Program Files", L"Program Files (x86)", L"ProgramData", L"Data"}) {
    write_text(dir_ / name / L"f.bin", content(MiB, 'F'));
  }
  map();
  std::set<std::string> roots;
  for (const auto& r : duplicate_search_roots(letter())) roots.insert(u8(r));
  EXPECT_EQ(roots, (std::set<std::string>{root() + "Users", root() + "Program Files (x86)", root() + "ProgramData",
                                          root() + "Data"}));
  auto groups = find_duplicate_files(letter());
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].files.size(), 3u);
}

TEST(DuplicateHash, ADigestOfAFileThatCannotBeReadIsNone) {
  FixtureDir dir("hash");
  write_text(dir / L"abc", "abc");
  EXPECT_EQ(hash_file_sha256(dir / L"abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(hash_file_sha256(dir / L"missing"));
}

}  // namespace
}  // namespace marsolin::scanner::duplicates
