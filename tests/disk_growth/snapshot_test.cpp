// The snapshot store: the strict reader, names and listing, saves with their
// shards, retention by name with a clock the test sets, and saves of one
// drive that meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "disk_growth/growth_details.h"
#include "disk_growth/keys.h"
#include "disk_growth/snapshot.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/walk.h"
#include "platform/text.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace marsolin::disk_growth {
namespace {

namespace fs = std::filesystem;

platform::Instant at(int day, int hour, int minute, int second) {
  platform::Instant i;
  i.local = {2025, 3, day, hour, minute, second, 0};
  i.unix_ms = ((((day * 24LL) + hour) * 60 + minute) * 60 + second) * 1000;
  return i;
}

// A scan of drive C with `files` files in folder c:/data and one at the root.
DriveSizeScan scan_of(std::size_t files, const std::string& stem = "f") {
  DriveSizeScan s;
  s.root_path = "C:\\";
  s.folder_map = {{5, {"c:/", 0, 0}}, {30, {"c:/data", 5, 1}}};
  s.files.add(5, "pagefile.sys", 9, 1, true);
  for (std::size_t i = 0; i < files; ++i) s.files.add(30, stem + std::to_string(i) + ".bin", i + 1, 2, true);
  for (std::size_t i = 0; i < s.files.size(); ++i) s.total_size += s.files[i].size;
  s.total_files = s.files.size();
  s.folders = {{"c:/", s.total_size, 0, 2}, {"c:/data", s.total_size - 9, 1, 2}};
  return s;
}

class SnapshotStore : public ::testing::Test {
 protected:
  SnapshotStore() : scratch_(L"dg-store") {
    services_.cleaner.data_dir = [this]() -> Result<fs::path> { return scratch_.path(); };
  }
  SnapshotLocation where(std::string_view drive = "C") { return *snapshot_dir(scratch_.path(), drive); }
  Result<fs::path> save(const platform::Instant& when, DriveSizeScan scan) {
    services_.clock = [when] { return when; };
    FileList files = std::move(scan.files);
    return save_snapshot(where(), scan, std::move(files), services_);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto listed = list_snapshots(where());
    for (auto& p : *listed) out.push_back(platform::to_utf8(p.filename().native()));
    return out;
  }

  test_support::ScratchFolder scratch_;
  SnapshotStoreServices services_;
};

TEST(SnapshotReader, StrictTable) {
  const std::string entry = R"({"path":"c:/","size":1,"depth":0,"modified":3})";
  auto doc = [&](const std::string& entries, const std::string& tail = R"(,"version":2)") {
    return R"({"timestamp":1,"date":"d","total_size":1,"total_files_scanned":1,"root_path":"C:\\","entries":[)" +
           entries + R"(],"file_entries":[])" + tail + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  } cases[] = {
      {"whole", doc(entry), true},
      {"unknown keys ignored", doc(entry, R"(,"version":2,"extra":[1])"), true},
      {"repeated key", doc(entry, R"(,"version":2,"version":2)"), false},
      {"depth 300", doc(R"({"path":"c:/","size":1,"depth":300})"), false},
      {"negative size", doc(R"({"path":"c:/","size":-1,"depth":0})"), false},
      {"fractional size", doc(R"({"path":"c:/","size":1.5,"depth":0})"), false},
      {"missing version", doc(entry, ""), false},
      {"version 256", doc(entry, R"(,"version":256)"), false},
      {"trailing text", doc(entry) + " x", false},
      {"trailing white space", doc(entry) + " \n", true},
      {"path not text", doc(R"({"path":5,"size":1,"depth":0})"), false},
      {"not an object", "[]", false},
  };
  for (const auto& c : cases) {
    auto r = parse_disk_snapshot(c.text);
    EXPECT_EQ(bool(r), c.readable) << c.name << ": " << (r ? "" : r.error());
  }
  auto lean = parse_disk_snapshot(
      R"({"version":2,"entries":[{"depth":1,"path":"c:/a","size":4}],"root_path":"C:\\","total_files_scanned":1,"total_size":4,"date":"d","timestamp":-5})");
  ASSERT_TRUE(lean) << lean.error();
  EXPECT_TRUE(lean->file_entries.empty());
  EXPECT_EQ(lean->entries[0].modified, 0);
  EXPECT_EQ(lean->timestamp, -5);
  EXPECT_TRUE(parse_shard_line(R"({"parent":"c:","name":"x","size":1})"));
  EXPECT_FALSE(parse_shard_line(R"({"parent":"c:","name":"x","size":1,"size":2})"));
}

TEST_F(SnapshotStore, NamesAndPrefixes) {
  for (const char* c : {"C", "c:", "c:\\", "1c"}) EXPECT_EQ(where(c).prefix, "disk_growth_") << c;
  EXPECT_EQ(where("D:").prefix, "d_disk_growth_");
  fs::remove_all(scratch_.path() / L"disk_growth_snapshots");
  auto none = snapshot_dir(scratch_.path(), "1:");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "无效的磁盘盘符，无法创建全盘快照");
  EXPECT_TRUE(platform::is_folder(scratch_.path() / L"disk_growth_snapshots"));  // created all the same
  EXPECT_EQ(shard_file_name(7), "007.jsonl");
}

TEST_F(SnapshotStore, ListingKeepsOnlyTheDrivesRecords) {
  fs::path folder = where().folder;
  for (const wchar_t* name : {L"disk_growth_20250101_000000.json", L"d_disk_growth_20250102_000000.json",
                              L"disk_growth_20250103_000000.JSON", L"disk_growth_20250104_000000.json.tmp-1-2"}) {
    ASSERT_TRUE(platform::write_file(folder / name, "{}"));
  }
  ASSERT_TRUE(platform::make_dirs(folder / L"disk_growth_20250105_000000.files"));
  ASSERT_TRUE(platform::make_dirs(folder / L"disk_growth_20250106_000000.json"));
  EXPECT_EQ(names(),
            (std::vector<std::string>{"disk_growth_20250106_000000.json", "disk_growth_20250101_000000.json"}));
  auto latest = load_latest_snapshot(where());
  ASSERT_FALSE(latest);
  EXPECT_EQ(latest.error().rfind("读取全盘快照失败 ", 0), 0u) << latest.error();
}

TEST_F(SnapshotStore, SaveWritesRecordAndShardsThatReadBack) {
  auto path = save(at(1, 9, 45, 12), scan_of(3));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->filename(), L"disk_growth_20250301_094512.json");
  std::string text = *platform::read_file(*path);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  auto read = read_snapshot_file(*path);
  ASSERT_TRUE(read && *read);
  const DiskSnapshot& s = **read;
  EXPECT_EQ(s.date, "2025-03-01 09:45:12");
  EXPECT_EQ(s.version, 2);
  EXPECT_EQ(s.total_files_scanned, 4u);
  EXPECT_EQ(s.entries.size(), 2u);
  fs::path shards = shard_folder_of(*path);
  std::string root_lines = *platform::read_file(shards / L"216.jsonl");
  EXPECT_EQ(root_lines, R"({"parent":"c:","name":"pagefile.sys","size":9,"modified":1})"
                        "\n");
  std::string data = *platform::read_file(shards / platform::to_wide(shard_file_name(shard_of("c:/data"))));
  EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 3);
  auto first = parse_shard_line(data.substr(0, data.find('\n')));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parent, "c:/data");
  EXPECT_EQ(first->name, "f0.bin");
}

TEST_F(SnapshotStore, RetentionGoesByNameAndKeepsTheNewOne) {
  ASSERT_TRUE(save(at(1, 0, 0, 1), scan_of(1)));
  ASSERT_TRUE(save(at(1, 0, 0, 2), scan_of(1)));
  ASSERT_TRUE(save(at(1, 0, 0, 3), scan_of(1)));
  EXPECT_EQ(names().size(), 3u);
  ASSERT_TRUE(save(at(1, 0, 0, 4), scan_of(1)));  // the fourth pushes the first out
  EXPECT_EQ(names(), (std::vector<std::string>{"disk_growth_20250301_000004.json", "disk_growth_20250301_000003.json",
                                               "disk_growth_20250301_000002.json"}));
  EXPECT_FALSE(platform::path_exists(where().folder / L"disk_growth_20250301_000001.files"));
  // The clock set back: the new one sorts last and stays all the same.
  auto back = save(at(1, 0, 0, 0), scan_of(1));
  ASSERT_TRUE(back);
  EXPECT_TRUE(platform::path_exists(*back));
  EXPECT_EQ(names(), (std::vector<std::string>{"disk_growth_20250301_000004.json", "disk_growth_20250301_000003.json",
                                               "disk_growth_20250301_000000.json"}));
  EXPECT_TRUE(platform::is_folder(shard_folder_of(*back)));
  // Another drive's snapshots are never touched.
  services_.clock = [] { return at(2, 0, 0, 0); };
  DriveSizeScan d = scan_of(1);
  FileList files = std::move(d.files);
  ASSERT_TRUE(save_snapshot(where("D"), d, std::move(files), services_));
  EXPECT_EQ(names().size(), 3u);
}

TEST_F(SnapshotStore, SameSecondLeavesTheSecondSavesShards) {
  ASSERT_TRUE(save(at(1, 0, 0, 1), scan_of(5, "first")));
  auto path = save(at(1, 0, 0, 1), scan_of(2, "second"));
  ASSERT_TRUE(path);
  EXPECT_EQ(names().size(), 1u);
  std::string data =
      *platform::read_file(shard_folder_of(*path) / platform::to_wide(shard_file_name(shard_of("c:/data"))));
  EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 2);
  EXPECT_EQ(data.find("first"), std::string::npos);
}

TEST_F(SnapshotStore, AnEmptyScanStillHasItsShardFolder) {
  DriveSizeScan empty;
  empty.root_path = "C:\\";
  auto path = save(at(1, 0, 0, 1), std::move(empty));
  ASSERT_TRUE(path);
  EXPECT_TRUE(platform::is_folder(shard_folder_of(*path)));
}

TEST_F(SnapshotStore, AFailedRecordWriteRemovesTheShards) {
  fs::path blocked = where().folder / L"disk_growth_20250301_000001.json";
  ASSERT_TRUE(platform::make_dirs(blocked / L"inside"));  // a folder where the record goes
  auto saved = save(at(1, 0, 0, 1), scan_of(3));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("写入全盘快照失败: ", 0), 0u) << saved.error();
  EXPECT_FALSE(platform::path_exists(where().folder / L"disk_growth_20250301_000001.files"));
}

// A save in the same second as a listed snapshot fails after its shards are
// written (a reader holds the record, so it cannot be replaced): the listed
// snapshot keeps its record and its shards, and its file details answer.
TEST_F(SnapshotStore, AFailedSameSecondSaveLeavesTheListedSnapshotWhole) {
  ASSERT_TRUE(save(at(1, 0, 0, 1), scan_of(2, "old")));
  auto listed = save(at(1, 0, 0, 2), scan_of(3, "kept"));
  ASSERT_TRUE(listed) << listed.error();
  const std::string record = *platform::read_file(*listed);
  const DetailRequest ask{"C", "c:/data", std::nullopt, std::nullopt};
  auto before = growth_file_details(scratch_.path(), ask);
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(before->entries.size(), 5u);  // two files gone, three new
  {
    auto reader = platform::HeldFile::open(*listed);
    ASSERT_TRUE(reader) << reader.error();
    auto failed = save(at(1, 0, 0, 2), scan_of(4, "lost"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("写入全盘快照失败: ", 0), 0u) << failed.error();
  }
  EXPECT_EQ(*platform::read_file(*listed), record);
  auto after = growth_file_details(scratch_.path(), ask);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(Json(*after).dump(), Json(*before).dump());
  std::vector<std::string> left;
  (void)platform::list_folder(where().folder, [&](const platform::WalkEntry& e) {
    left.push_back(platform::to_utf8(e.name));
    return platform::WalkStep::skip;
  });
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"disk_growth_20250301_000001.files", "disk_growth_20250301_000001.json",
                                            "disk_growth_20250301_000002.files", "disk_growth_20250301_000002.json"}));
}

// A save in the same second as a listed snapshot writes its record, then
// cannot give its shards their name (a handle on the staged folder without
// share-delete): the earlier record's bytes and shards go back, and its file
// details answer as before.
TEST_F(SnapshotStore, AFailedFinalRenameKeepsTheEarlierSnapshot) {
  ASSERT_TRUE(save(at(1, 0, 0, 0), scan_of(2, "old")));
  auto listed = save(at(1, 0, 0, 1), scan_of(3, "kept"));
  ASSERT_TRUE(listed) << listed.error();
  const std::string record = *platform::read_file(*listed);
  const DetailRequest ask{"C", "c:/data", std::nullopt, std::nullopt};
  auto before = growth_file_details(scratch_.path(), ask);
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(before->entries.size(), 5u);  // two files gone, three new
  fs::path staged = shard_folder_of(*listed);
  staged.replace_extension(L"files-new");
  platform::unique_handle hold;
  services_.after_line = [&](std::uint64_t) {
    if (hold) return;
    hold.reset(::CreateFileW(staged.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  };
  auto failed = save(at(1, 0, 0, 1), scan_of(4, "lost"));
  ASSERT_TRUE(hold) << "the staged folder was not held";
  hold.reset();
  services_.after_line = nullptr;
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("创建文件级快照分片目录失败 ", 0), 0u) << failed.error();
  EXPECT_EQ(names(),
            (std::vector<std::string>{"disk_growth_20250301_000001.json", "disk_growth_20250301_000000.json"}));
  EXPECT_EQ(*platform::read_file(*listed), record);
  auto after = growth_file_details(scratch_.path(), ask);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(Json(*after).dump(), Json(*before).dump());
}

// Retention removes names listed in the snapshot folder, each through the
// held walk from where the judge found it and only inside that folder as the
// save found it: the folder swapped for a link while the first old snapshot
// goes leaves everything the link leads to as it was.
TEST_F(SnapshotStore, TheFolderSwappedForALinkMidRemovalRemovesNothingOutside) {
  const fs::path folder = where().folder;
  const fs::path outside = scratch_.path() / L"outside";
  // Two older snapshots, and their twins outside under the same names.
  for (const wchar_t* stamp : {L"20250201_000000", L"20250202_000000"}) {
    for (const fs::path& place : {folder, outside}) {
      const std::wstring name = std::wstring(L"disk_growth_") + stamp;
      ASSERT_TRUE(platform::make_dirs(place / (name + L".files")));
      ASSERT_TRUE(platform::write_file(place / (name + L".json"), "{}"));
      ASSERT_TRUE(platform::write_file(place / (name + L".files") / L"000.jsonl", "kept"));
    }
  }
  for (int second = 1; second <= 3; ++second) ASSERT_TRUE(save(at(1, 0, 0, second), scan_of(1)));
  ASSERT_EQ(names().size(), 3u);  // the two older ones went, as retention wants
  for (const wchar_t* stamp : {L"20250201_000000", L"20250202_000000"}) {
    const std::wstring name = std::wstring(L"disk_growth_") + stamp;
    ASSERT_TRUE(platform::make_dirs(folder / (name + L".files")));
    ASSERT_TRUE(platform::write_file(folder / (name + L".json"), "{}"));
    ASSERT_TRUE(platform::write_file(folder / (name + L".files") / L"000.jsonl", "gone"));
  }

  // The fourth save pushes out the first and both older ones, newest first:
  // while the first one's shards go, the folder becomes a link to `outside`.
  bool swapped = false;
  services_.cleaner.between_walk_steps = [&](const fs::path&) {
    if (swapped) return;
    swapped = ::MoveFileW(folder.c_str(), (folder.native() + L".away").c_str()) != 0;
    if (swapped) testing::make_dir_link(outside, folder);
  };
  auto fourth = save(at(1, 0, 0, 4), scan_of(1));
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(fourth) << fourth.error();
  for (const wchar_t* stamp : {L"20250201_000000", L"20250202_000000"}) {
    const std::wstring name = std::wstring(L"disk_growth_") + stamp;
    EXPECT_TRUE(platform::is_plain_file(outside / (name + L".json"))) << platform::to_utf8(name);
    auto shard = platform::read_file(outside / (name + L".files") / L"000.jsonl");
    EXPECT_TRUE(shard && *shard == "kept") << platform::to_utf8(name);
  }
  // Windows code cannot remove a host symlink.
  EXPECT_EQ(testing::run_host_program("/bin/rm", {testing::unix_path_of(folder)}), 0);
  for (int i = 0; i < 1000 && platform::path_exists(folder); ++i) ::Sleep(10);
}

// Two saves of one drive in the same second: whichever comes second, its
// shard folder holds exactly its own lines.
TEST_F(SnapshotStore, SavesOfOneDriveTakeTurns) {
  for (int round = 0; round < 3; ++round) {
    services_.clock = [] { return at(1, 0, 0, 1); };
    auto run = [&](const std::string& stem) {
      DriveSizeScan s = scan_of(3000, stem);
      FileList files = std::move(s.files);
      EXPECT_TRUE(save_snapshot(where(), s, std::move(files), services_));
    };
    std::thread a(run, "alpha"), b(run, "beta");
    a.join();
    b.join();
    std::string data = *platform::read_file(where().folder / L"disk_growth_20250301_000001.files" /
                                            platform::to_wide(shard_file_name(shard_of("c:/data"))));
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 3000);
    bool alpha = data.find("alpha") != std::string::npos, beta = data.find("beta") != std::string::npos;
    EXPECT_NE(alpha, beta) << "round " << round;
  }
}

}  // namespace
}  // namespace marsolin::disk_growth
