// The volume scan's accounting without a volume: folders rebuilt from parent
// references, the files and their sizes, the folder sums and their order;
// and the size stage reading a real tree deeper than 260 characters.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/string_bounds.h"
#include "disk_growth/keys.h"
#include "disk_growth/mft_scan.h"
#include "disk_growth/size_scan.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/scratch.h"

namespace marsolin::disk_growth {
namespace {

mft::MftRecord folder(std::uint64_t n, std::uint64_t parent, std::string name) {
  mft::MftRecord r;
  r.record_number = n;
  r.parent_record = parent;
  r.file_name = std::move(name);
  r.is_directory = true;
  return r;
}

mft::MftRecord file(std::uint64_t n, std::uint64_t parent, std::string name, std::uint64_t size,
                    std::uint64_t modified = 0, bool has_size = true) {
  mft::MftRecord r;
  r.record_number = n;
  r.parent_record = parent;
  r.file_name = std::move(name);
  r.data_size = has_size ? size : 0;
  r.has_size = has_size;
  r.modified_secs = modified;
  return r;
}

struct Scanned {
  FolderMap map;
  FileList files;
  std::vector<DiskSnapshotEntry> folders;
};

Scanned scan(const std::vector<mft::MftRecord>& records, const FileStampReader& read = {}) {
  DriveRecords kept;
  for (const auto& r : records) kept.add(r);
  kept.finish();
  Scanned s;
  s.map = build_folder_map(kept.folders, root_key('C'));
  s.files = std::move(kept.files);
  collect_file_candidates(s.files, s.map);
  std::atomic<bool> cancel{false};
  resolve_file_sizes(
      s.files, s.map, read ? read : [](const std::string&) { return std::optional<FileStamp>(); }, 4, cancel, nullptr);
  s.folders = aggregate_folder_sizes(s.files, s.map, k_listed_depth);
  return s;
}

const DiskSnapshotEntry* find(const Scanned& s, const std::string& key) {
  for (const auto& f : s.folders) {
    if (f.path == key) return &f;
  }
  return nullptr;
}

TEST(SizeKeys, JoinNormaliseParentShard) {
  EXPECT_EQ(root_key('C'), "c:/");
  EXPECT_EQ(join_path_key("c:/", "Windows"), "c:/windows");
  EXPECT_EQ(join_path_key("c:/users", "ÄİΣΑΣ"), "c:/users/äi̇σας");
  EXPECT_EQ(normalize_snapshot_path("C:\\Users\\\\Ann\\"), "c:/users//ann/");
  struct Case {
    const char* path;
    std::optional<std::string> parent;
  } cases[] = {{"c:/users/ann/a.txt", "c:/users/ann"},
               {"c:/pagefile.sys", "c:"},
               {"c:/", std::nullopt},
               {"c:", std::nullopt},
               {"/x", std::nullopt},
               {"C:\\Users\\", "c:"}};
  for (const auto& c : cases) EXPECT_EQ(parent_key(c.path), c.parent) << c.path;
  EXPECT_EQ(shard_of(""), 37);
  EXPECT_EQ(shard_of("c:"), 216);
  EXPECT_EQ(shard_of("c:/users"), 35);
  EXPECT_EQ(shard_of("c:/windows"), 218);
}

// Enough rows for three blocks and names for several, some of them long, so
// rows and names meet block ends; then a keep that spans them, and more adds.
TEST(FileList, RowsAndNamesReadBackAcrossBlocksAndAfterAKeep) {
  struct Want {
    std::uint64_t parent, size;
    std::int64_t modified;
    std::string name;
    bool has_size;
  };
  auto want_of = [](std::size_t i) {
    std::string name = std::string(i % 97 == 0 ? 700 : i % 40, static_cast<char>('a' + i % 26)) + std::to_string(i);
    return Want{i % 5 == 0 ? (std::uint64_t{1} << 48) - 1 - i : i, i % 7 == 0 ? UINT64_MAX - i : i,
                i % 3 == 0 ? INT64_MIN + static_cast<std::int64_t>(i) : static_cast<std::int64_t>(i), name, i % 2 == 0};
  };
  auto check = [&](const FileList& files, const std::vector<std::size_t>& which) {
    ASSERT_EQ(files.size(), which.size());
    for (std::size_t k = 0; k < which.size(); ++k) {
      Want w = want_of(which[k]);
      const auto& row = files[k];
      ASSERT_EQ(row.parent, w.parent) << which[k];
      ASSERT_EQ(row.size, w.size) << which[k];
      ASSERT_EQ(row.modified, w.modified) << which[k];
      ASSERT_EQ(files.name(row), w.name) << which[k];
      ASSERT_EQ(bool(row.has_size), w.has_size) << which[k];
    }
  };
  FileList files;
  std::vector<std::size_t> which;
  for (std::size_t i = 0; i < 80'000; ++i) {
    Want w = want_of(i);
    files.add(w.parent, w.name, w.size, w.modified, w.has_size);
    which.push_back(i);
  }
  check(files, which);
  files.keep_if([](std::size_t i) { return i % 3 == 1 || i >= 79'990; });
  std::vector<std::size_t> kept;
  for (auto i : which)
    if (i % 3 == 1 || i >= 79'990) kept.push_back(i);
  check(files, kept);
  for (std::size_t i = 80'000; i < 120'000; ++i) {
    Want w = want_of(i);
    files.add(w.parent, w.name, w.size, w.modified, w.has_size);
    kept.push_back(i);
  }
  check(files, kept);
  files.keep_if([](std::size_t) { return false; });
  EXPECT_TRUE(files.empty());
  files.add(5, "again", 1, 2, true);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.name(files[0]), "again");
}

TEST(SizeScan, FoldersOrphansZeroFilesAndOrder) {
  auto s = scan({
      folder(30, 5, "A"),
      folder(31, 5, "B"),
      folder(32, 30, "Sub"),
      folder(33, 999, "Orphan"),
      folder(34, 5, "Empty"),
      file(40, 30, "x.bin", 100, 50),
      file(41, 31, "y.bin", 100, 70),
      file(42, 32, "z.bin", 0),
      file(43, 33, "lost.bin", 500),
      file(44, 5, "Root.SYS", 7, 90),
      file(45, 34, "zero.bin", 0),
  });
  EXPECT_EQ(s.files.size(), 3u);  // no zero-length file, nothing under the orphan
  ASSERT_EQ(s.folders.size(), 3u);
  EXPECT_EQ(s.folders[0], (DiskSnapshotEntry{"c:/", 207, 0, 90}));
  EXPECT_EQ(s.folders[1], (DiskSnapshotEntry{"c:/a", 100, 1, 50}));  // equal sizes by key
  EXPECT_EQ(s.folders[2], (DiskSnapshotEntry{"c:/b", 100, 1, 70}));
  EXPECT_EQ(file_key(s.map, s.files, s.files[2]), "c:/root.sys");
  EXPECT_FALSE(s.map.count(33));
}

TEST(SizeScan, DeepChainsAndTheUpwardWalkLimit) {
  // One chain of folders; a file at depth 5, 129 and 133.
  std::vector<mft::MftRecord> records;
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  for (std::uint64_t d = 1; d <= 140; ++d)
    records.push_back(folder(100 + d, d == 1 ? 5 : 99 + d, "d" + std::to_string(d)));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  records.push_back(file(1000, 105, "at5", 1));
  records.push_back(file(1001, 229, "at129", 10));
  records.push_back(file(1002, 233, "at133", 100));
  auto s = scan(records);
  EXPECT_EQ(s.files.size(), 3u);
  ASSERT_NE(find(s, "c:/"), nullptr);
  EXPECT_EQ(find(s, "c:/")->size, 1u);  // the file 129 levels down stops one short of the root
  EXPECT_EQ(find(s, "c:/d1")->size, 11u);
  EXPECT_EQ(find(s, "c:/d1/d2/d3/d4")->size, 11u);  // the one 133 down reaches no listed folder
  EXPECT_EQ(find(s, "c:/d1/d2/d3/d4")->depth, 4);
  for (const auto& f : s.folders) EXPECT_LE(f.depth, 4) << f.path;
}

TEST(SizeScan, SizesFromTheTableOrTheFileSystem) {
  std::mutex lock;
  std::vector<std::string> asked;
  auto read = [&](const std::string& key) -> std::optional<FileStamp> {
    std::lock_guard hold(lock);
    asked.push_back(key);
    if (key == "c:/a/gone.bin") return std::nullopt;
    if (key == "c:/a/empty.bin") return FileStamp{0, 5};
    return FileStamp{1000, 33};
  };
  DriveRecords kept;
  for (const auto& r : {folder(30, 5, "A"), file(40, 30, "sized.bin", 5, 1), file(41, 30, "Fallback.bin", 0, 0, false),
                        file(42, 30, "gone.bin", 0, 0, false), file(43, 30, "empty.bin", 0, 0, false)}) {
    kept.add(r);
  }
  kept.finish();
  auto map = build_folder_map(kept.folders, root_key('C'));
  collect_file_candidates(kept.files, map);
  std::atomic<bool> cancel{false};
  auto counts = resolve_file_sizes(kept.files, map, read, 4, cancel, nullptr);
  EXPECT_EQ(counts.from_table, 1u);
  EXPECT_EQ(counts.from_file_system, 1u);
  ASSERT_EQ(kept.files.size(), 2u);
  EXPECT_EQ(kept.files[1].size, 1000u);
  EXPECT_EQ(kept.files[1].modified, 33);
  EXPECT_EQ(asked.size(), 3u);  // the table's sizes are never asked for
}

TEST(SizeScan, ProgressCountsAndThreads) {
  struct Case {
    std::size_t candidates;
    std::vector<std::uint64_t> counts;
  } cases[] = {{25'000, {10'000, 20'000, 25'000}}, {7, {7}}, {0, {}}};
  for (const auto& c : cases) {
    FileList files;
    FolderMap map{{5, {"c:/", 0, 0}}};
    for (std::size_t i = 0; i < c.candidates; ++i) files.add(5, "f", 1, 0, true);
    std::mutex lock;
    std::vector<std::uint64_t> seen;
    std::atomic<bool> cancel{false};
    resolve_file_sizes(files, map, {}, 4, cancel, [&](std::uint64_t taken, std::uint64_t total) {
      std::lock_guard hold(lock);
      EXPECT_EQ(total, c.candidates);
      seen.push_back(taken);
    });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, c.counts) << c.candidates;
  }
  EXPECT_EQ(size_stage_threads(2), 4u);
  EXPECT_EQ(size_stage_threads(6), 6u);
  EXPECT_EQ(size_stage_threads(16), 8u);
}

TEST(SizeScan, ACancelSkipsTheRest) {
  FileList files;
  FolderMap map{{5, {"c:/", 0, 0}}};
  for (int i = 0; i < 100; ++i) files.add(5, "f", 1, 0, true);
  std::atomic<bool> cancel{true};
  auto counts = resolve_file_sizes(files, map, {}, 4, cancel, nullptr);
  EXPECT_EQ(counts.from_table, 0u);
  EXPECT_TRUE(files.empty());
}

// Records without sizes over a real tree whose paths pass 260 characters:
// every file is read through its extended-length path.
TEST(SizeScan, FallbackReadsPathsLongerThan260) {
  test_support::ScratchFolder scratch(L"dg-long");
  std::wstring top = scratch.path().wstring();
  ASSERT_EQ(top.substr(0, 3), L"C:\\");
  std::vector<mft::MftRecord> records;
  // Folders under the root of C: as the scratch path lays them out, then a deep chain.
  std::uint64_t parent = 5, next = 100;
  std::wstring rest = top.substr(3);
  for (std::size_t at = 0; at <= rest.size();) {
    auto slash = rest.find(L'\\', at);
    std::wstring part = rest.substr(at, slash == std::wstring::npos ? std::wstring::npos : slash - at);
    records.push_back(folder(next, parent, platform::to_utf8(part)));
    parent = next++;
    if (slash == std::wstring::npos) break;
    at = slash + 1;
  }
  std::filesystem::path deep = scratch.path();
  std::uint64_t expected = 0;
  for (int level = 0; level < 12; ++level) {
    std::wstring name = L"Folder-" + std::wstring(20, static_cast<wchar_t>(L'a' + level));
    deep /= name;
    ASSERT_TRUE(platform::make_dirs(deep));
    records.push_back(folder(next, parent, platform::to_utf8(name)));
    parent = next++;
    std::string bytes(100 + level, 'x');
    ASSERT_TRUE(platform::write_file(deep / L"Data.BIN", bytes));
    records.push_back(file(next++, parent, "Data.BIN", 0, 0, false));
    expected += bytes.size();
  }
  ASSERT_GT(deep.wstring().size(), 300u);
  auto s = scan(records, read_file_stamp);
  EXPECT_EQ(s.files.size(), 12u);
  ASSERT_NE(find(s, "c:/"), nullptr);
  EXPECT_EQ(find(s, "c:/")->size, expected);
  for (std::size_t i = 0; i < s.files.size(); ++i) EXPECT_NE(s.files[i].modified, 0);
}

}  // namespace
}  // namespace marsolin::disk_growth
