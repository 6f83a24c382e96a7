// The growth details, export tree and file-level reads over snapshot pairs
// written straight into a data directory: pages and their bounds, the deep
// fallback, the node budget of the export, path spellings, the drive root,
// one snapshot, no file-level data, inline file lists and broken shards.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>

#include "commands/recording_app.h"
#include "core/string_bounds.h"
#include "disk_growth/growth_details.h"
#include "disk_growth/keys.h"
#include "disk_growth/snapshot_files.h"
#include "ipc/call.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/scratch.h"

namespace marsolin::disk_growth {
namespace {

namespace fs = std::filesystem;
using ipc::testing::call;
using ipc::testing::error_of;

struct Side {
  std::vector<DiskSnapshotEntry> folders;
  std::vector<DiskFileShardEntry> files;
  bool shards = true;  // false: no shard folder
  std::vector<FileSnapshotEntry> inline_files;
};

class Details : public ::testing::Test {
 protected:
  Details() : scratch_(L"dg-details") {}

  fs::path folder() { return scratch_.path() / k_snapshot_folder_name; }

  fs::path write_side(const std::string& stem, const std::string& date, const Side& side) {
    fs::create_directories(folder());
    DiskSnapshot s;
    s.date = date;
    s.root_path = "C:\\";
    s.entries = side.folders;
    s.file_entries = side.inline_files;
    fs::path record = folder() / platform::to_wide(stem + ".json");
    EXPECT_TRUE(platform::write_file(record, Json(s).dump()));
    if (side.shards) {
      fs::path shards = shard_folder_of(record);
      fs::create_directories(shards);
      std::map<std::uint8_t, std::string> lines;
      for (const auto& f : side.files) lines[shard_of(f.parent)] += Json(f).dump() + "\n";
      for (const auto& [n, text] : lines) EXPECT_TRUE(platform::write_file(shards / shard_file_name(n), text));
    }
    return record;
  }
  void write_pair(const Side& before, const Side& after, const std::string& prefix = "disk_growth_") {
    previous_ = write_side(prefix + "20250301_100000", "2025-03-01 10:00:00", before);
    current_ = write_side(prefix + "20250302_100000", "2025-03-02 10:00:00", after);
  }

  Json ask(const std::string& command, Json args) {
    ipc::Services services;
    services.cleaner.data_dir = [this]() -> Result<fs::path> { return scratch_.path(); };
    auto answer = call(ipc::command_table(), command, std::move(args),
                       std::make_shared<testing::RecordingApp>(std::move(services)));
    EXPECT_TRUE(answer.reply);
    if (!answer.reply) return nullptr;
    return answer.reply->ok ? Json{{"ok", answer.reply->value}} : Json{{"err", answer.reply->value}};
  }

  static std::vector<std::string> paths_of(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["path"].get<std::string>());
    return out;
  }

  test_support::ScratchFolder scratch_;
  fs::path previous_, current_;
};

// 450 changed sub-folders of c:/big and 1,100 of c:/many.
Side folders_side(bool grown) {
  Side s;
  s.folders.push_back({"c:/", 0, 0, 0});
  for (int i = 0; i < 450; ++i) {
    s.folders.push_back(
        {"c:/big/d" + std::to_string(1000 + i), static_cast<std::uint64_t>(grown ? 2 * i + 10 : i + 5), 2, 0});
  }
  for (int i = 0; i < 1100; ++i) s.folders.push_back({"c:/many/m" + std::to_string(i), grown ? 7u : 3u, 2, 0});
  s.folders.push_back({"c:/big", 1, 1, 0});
  s.folders.push_back({"c:/many", 1, 1, 0});
  s.folders.push_back({"c:/same", 9, 1, 0});
  return s;
}

TEST(ChangeList, KeepsTheLargestChangesInOrderWhateverTheOfferOrder) {
  struct Offer {
    const char* path;
    std::uint64_t old_size, new_size;
  };
  std::vector<Offer> offers = {{"c:/b", 10, 20}, {"c:/a", 30, 20},    {"c:/ab", 0, 10},
                               {"c:/z", 5, 5},   {"c:/big", 0, 1000}, {"c:/a/x", 1, 11}};
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::reverse(offers.begin(), offers.end());
    for (std::size_t capacity : {0u, 3u, 10u}) {
      ChangeList list(capacity);
      for (const auto& o : offers) list.offer(o.path, o.old_size, o.new_size, 1);
      EXPECT_EQ(list.total(), 5u);  // a file whose size stayed is no change
      std::vector<std::string> kept;
      for (const auto& c : std::move(list).take()) kept.push_back(c.path);
      // Equal changes, grown or shrunk, by path bytes: a path that begins a longer one first.
      std::vector<std::string> all = {"c:/big", "c:/a", "c:/a/x", "c:/ab", "c:/b"};
      all.resize(std::min<std::size_t>(std::max<std::size_t>(capacity, 1), all.size()));
      EXPECT_EQ(kept, all) << "capacity " << capacity << ", pass " << pass;
    }
  }
}

TEST_F(Details, DirectoryPagesKeepToTheirBounds) {
  write_pair(folders_side(false), folders_side(true));
  struct Case {
    const char* path;
    Json offset, limit;
    std::size_t rows;
    std::uint64_t total;
    bool has_more;
  };
  const Case cases[] = {
      {"c:/big", 0, 200, 200, 450, true},           {"c:/big", 400, 200, 50, 450, false},
      {"c:/big", nullptr, nullptr, 200, 450, true}, {"c:/big", 0, 0, 1, 450, true},
      {"c:/many", 0, 5000, 1000, 1100, true},       {"c:/big", 450, 10, 0, 450, false},
      {"c:/big", 100000, nullptr, 0, 450, false},   {"c:/same", 0, 10, 0, 0, false},
      {"c:/nowhere", 0, 10, 0, 0, false},
  };
  for (const auto& c : cases) {
    Json args{{"path", c.path}, {"driveLetter", "C"}};
    if (!c.offset.is_null()) args["offset"] = c.offset;
    if (!c.limit.is_null()) args["limit"] = c.limit;
    Json answer = ask("get_disk_growth_directory_details", args);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const Json& page = answer["ok"];
    SCOPED_TRACE(std::string(c.path) + " " + args.dump());
    EXPECT_EQ(page["entries"].size(), c.rows);
    EXPECT_EQ(page["returned_dirs"], c.rows);
    EXPECT_EQ(page["total_changed_dirs"], c.total);
    EXPECT_EQ(page["has_more"], c.has_more);
    EXPECT_EQ(page["offset"], c.offset.is_null() ? Json(0) : c.offset);
    EXPECT_EQ(page["previous_scan_time"], "2025-03-01 10:00:00");
    EXPECT_EQ(page["current_scan_time"], "2025-03-02 10:00:00");
  }
  // Largest change first: d1449 grew by 449 + 5 bytes.
  Json first = ask("get_disk_growth_directory_details", {{"path", "C:\\BIG\\"}, {"limit", 2}, {"driveLetter", "c"}});
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  EXPECT_EQ(first["ok"]["path"], "c:/big");
  EXPECT_EQ(paths_of(first["ok"]["entries"]), (std::vector<std::string>{"c:/big/d1449", "c:/big/d1448"}));
  EXPECT_EQ(first["ok"]["entries"][0]["diff"], 454);
  EXPECT_EQ(first["ok"]["entries"][0]["name"], "d1449");
}

Side files_side(bool after) {
  Side s;
  s.folders = {{"c:/", 100, 0, 0}, {"c:/data", 50, 1, 0}, {"c:/data/sub", 10, 2, 0}};
  s.files = {{"c:/data", "same.txt", 5, after ? 99 : 1},  // time alone moved: no change
             {"c:/data", "grown.bin", after ? 900u : 100u, after ? 7 : 6},
             {"c:/data", after ? "new.bin" : "gone.bin", 300, after ? 8 : 5},
             {"c:/data/sub", "deeper.bin", after ? 50u : 1u, 1},
             {"c:", "root.sys", after ? 20u : 10u, 3}};
  return s;
}

TEST_F(Details, FileDetailsAnyPathSpellingReachTheSameFolder) {
  write_pair(files_side(false), files_side(true));
  for (const char* spelling : {"c:/data", "C:\\Data", "c:\\data\\", "C:/DATA/"}) {
    Json answer = ask("get_disk_growth_file_details", {{"path", spelling}});
    ASSERT_TRUE(answer.contains("ok")) << spelling << answer.dump();
    const Json& page = answer["ok"];
    EXPECT_EQ(page["path"], "c:/data");
    EXPECT_EQ(paths_of(page["entries"]),
              (std::vector<std::string>{"c:/data/grown.bin", "c:/data/gone.bin", "c:/data/new.bin"}))
        << spelling;
    EXPECT_EQ(page["total_changed_files"], 3);
    EXPECT_EQ(page["returned_files"], 3);
    EXPECT_EQ(page["entries"][1]["new_size"], 0);
    EXPECT_EQ(page["entries"][1]["modified"], 5);  // only in the previous snapshot
    EXPECT_EQ(page["entries"][1]["level"], "decreased");
    EXPECT_EQ(page["entries"][2]["level"], "new");
    EXPECT_EQ(page["entries"][0]["modified"], 7);
  }
  // The drive root: its own files.
  Json root = ask("get_disk_growth_file_details", {{"path", "C:\\"}});
  ASSERT_TRUE(root.contains("ok")) << root.dump();
  EXPECT_EQ(root["ok"]["path"], "c:");
  EXPECT_EQ(paths_of(root["ok"]["entries"]), (std::vector<std::string>{"c:/root.sys"}));
}

TEST_F(Details, DeepFolderListsTheChangesBelowItAndCountsThemAll) {
  auto side = [](bool after) {
    Side s;
    s.folders = {{"c:/", 1, 0, 0}, {"c:/a/b/c", 1, 3, 0}, {"c:/a/b/c/d", 1, 4, 0}};
    s.files.push_back({"c:/a/b/c/d", "own.txt", 4, 1});
    s.files.push_back({"c:/a/b/c/d/e", "unchanged.bin", 8, 1});
    for (int i = 0; i < 10; ++i) {
      // GCC 12 reports a false bound in the inlined copy of a short string here.
      MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
      s.files.push_back({"c:/a/b/c/d/e/f" + std::to_string(i % 3), "x" + std::to_string(i) + ".bin",
                         static_cast<std::uint64_t>(after ? 100 * (i + 1) : 1), after ? 9 : 1});
      MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
    }
    return s;
  };
  write_pair(side(false), side(true));
  Json page = ask("get_disk_growth_file_details", {{"path", "c:/a/b/c/d"}, {"limit", 3}})["ok"];
  EXPECT_EQ(page["total_changed_files"], 10);
  EXPECT_EQ(page["returned_files"], 3);
  EXPECT_EQ(page["has_more"], true);
  EXPECT_EQ(paths_of(page["entries"]),
            (std::vector<std::string>{"c:/a/b/c/d/e/f0/x9.bin", "c:/a/b/c/d/e/f2/x8.bin", "c:/a/b/c/d/e/f1/x7.bin"}));
  Json second = ask("get_disk_growth_file_details", {{"path", "c:/a/b/c/d"}, {"offset", 8}, {"limit", 5}})["ok"];
  EXPECT_EQ(second["total_changed_files"], 10);
  EXPECT_EQ(second["returned_files"], 2);
  EXPECT_EQ(second["has_more"], false);
  // Listed at depth 3: its own files only, and none of them changed.
  Json shallow = ask("get_disk_growth_file_details", {{"path", "c:/a/b/c"}})["ok"];
  EXPECT_EQ(shallow["total_changed_files"], 0);
  EXPECT_TRUE(shallow["entries"].empty());
}

TEST_F(Details, OneSnapshotNoFileDataAndBadDrives) {
  previous_ = write_side("d_disk_growth_20250301_100000", "2025-03-01 10:00:00", files_side(false));
  EXPECT_EQ(ask("get_disk_growth_file_details", {{"path", "d:/data"}, {"driveLetter", "d:\\"}})["err"],
            "至少完成两次 D 盘全盘扫描后，才能查看文件级变化明细");
  EXPECT_EQ(ask("get_disk_growth_directory_details", {{"path", "d:/data"}, {"driveLetter", "D"}})["err"],
            "至少完成两次 D 盘全盘扫描后，才能查看目录变化明细");
  EXPECT_EQ(ask("get_disk_growth_export_tree", {{"paths", {"d:/data"}}, {"driveLetter", "D"}})["ok"],
            (Json{{"nodes", Json::array()}, {"total_nodes", 0}, {"truncated", false}}));
  EXPECT_EQ(ask("get_disk_growth_file_details", {{"path", "x"}, {"driveLetter", ""}})["err"], "无效的磁盘盘符");

  Side bare = files_side(true);
  bare.shards = false;
  write_pair(files_side(false), bare, "e_disk_growth_");
  EXPECT_EQ(ask("get_disk_growth_file_details", {{"path", "c:/data"}, {"driveLetter", "E"}})["err"],
            "最近快照不包含文件级明细，请再完成一次全盘扫描后重试");
  // The directory details need no file-level data.
  EXPECT_TRUE(ask("get_disk_growth_directory_details", {{"path", "c:/"}, {"driveLetter", "E"}}).contains("ok"));
}

TEST_F(Details, InlineFileListsStandInForShards) {
  Side before = files_side(false), after = files_side(true);
  for (Side* s : {&before, &after}) {
    s->shards = false;
    for (const auto& f : s->files) s->inline_files.push_back({f.parent + "/" + f.name, f.size, f.modified});
    // Written by an older version: upper case and "\" as they came.
    s->inline_files.push_back({"C:\\Data\\Sub\\Upper.BIN", s == &after ? 70u : 20u, 4});
  }
  write_pair(before, after);
  EXPECT_TRUE(has_file_shards(previous_, *read_snapshot_file(previous_).value()));
  auto prev = *read_snapshot_file(previous_).value();
  auto cur = *read_snapshot_file(current_).value();
  auto files = read_folder_files(current_, cur, "C:\\DATA");
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(files->size(), 3u);
  auto changed = collect_changed_files(previous_, prev, current_, cur, "c:/data", 0);
  ASSERT_TRUE(changed) << changed.error();
  // The folder's own files count too in the inline case.
  EXPECT_EQ(changed->total, 5u);
  ASSERT_EQ(changed->changes.size(), 1u);
  EXPECT_EQ(changed->changes[0].path, "c:/data/grown.bin");

  DiskSnapshot empty;
  EXPECT_FALSE(has_file_shards(scratch_.path() / L"none.json", empty));
  fs::create_directories(scratch_.path() / L"empty.files");
  EXPECT_TRUE(has_file_shards(scratch_.path() / L"empty.json", empty));
}

TEST_F(Details, BlankShardLinesReadAndOneTruncatedLineFailsTheCall) {
  write_pair(files_side(false), files_side(true));
  fs::path shard = shard_folder_of(current_) / shard_file_name(shard_of("c:/data"));
  std::string text = platform::read_file(shard).value();
  ASSERT_TRUE(platform::write_file(shard, "\n   \n" + text + "\r\n\t\n"));
  Json fine = ask("get_disk_growth_file_details", {{"path", "c:/data"}});
  EXPECT_EQ(fine["ok"]["total_changed_files"], 3) << fine.dump();

  ASSERT_TRUE(platform::write_file(shard, text + text.substr(0, text.size() / 2)));
  Json broken = ask("get_disk_growth_file_details", {{"path", "c:/data"}});
  ASSERT_TRUE(broken.contains("err"));
  EXPECT_TRUE(broken["err"].get<std::string>().starts_with("解析文件级快照分片失败 ")) << broken.dump();
  EXPECT_NE(broken["err"].get<std::string>().find(platform::to_utf8(shard.filename().native())), std::string::npos);
}

// A tree of changed folders under c:/r: `children` folders with
// `grandchildren` each (the last one with one fewer when `short_one`).
Side tree_side(bool after, int children, int grandchildren, bool short_one) {
  Side s;
  std::uint64_t k = after ? 2 : 1;
  s.folders.push_back({"c:/", 2000000 * k, 0, 10});
  s.folders.push_back({"c:/r", 1000000 * k, 1, 11});
  s.folders.push_back({"c:/unchanged", 5, 1, 0});
  for (int c = 0; c < children; ++c) {
    std::string child = "c:/r/c" + std::to_string(c);
    s.folders.push_back({child, 1000 * k, 2, 12});
    int n = short_one && c == children - 1 ? grandchildren - 1 : grandchildren;
    for (int g = 0; g < n; ++g) {
      std::string grandchild = child + "/g" + std::to_string(g);
      s.folders.push_back({grandchild, 10 * k, 3, 13});
      s.folders.push_back({grandchild + "/leaf", 1 * k, 4, 14});
    }
  }
  return s;
}

// A file's last write put back, as a rewrite within one tick of the file
// clock leaves it.
void set_last_write(const fs::path& path, std::uint64_t ticks) {
  HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME at{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &at));
  ::CloseHandle(file);
}

// The records are read once and then served from memory until a file changes
// (in place, even in the same length), a scan lets go of them or a snapshot
// is saved.
TEST_F(Details, RecordsAreReadOnceWhileTheyStayAsTheyWere) {
  write_pair(folders_side(false), folders_side(true));
  const Json args = {{"path", "c:/"}};
  const std::uint64_t reads = growth_record_reads();
  Json first = ask("get_disk_growth_directory_details", args);
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  EXPECT_EQ(ask("get_disk_growth_directory_details", args), first);
  EXPECT_TRUE(ask("get_disk_growth_export_tree", {{"paths", {"c:/"}}}).contains("ok"));
  EXPECT_EQ(growth_record_reads(), reads + 1);
  forget_growth_records(*snapshot_dir(scratch_.path(), "C"));  // as a scan of the drive does
  EXPECT_EQ(ask("get_disk_growth_directory_details", args), first);
  EXPECT_EQ(growth_record_reads(), reads + 2);

  Side changed = folders_side(false);
  changed.folders.back().size = 8;  // c:/same: 8 bytes where there were 9, the file as long as before
  auto was = platform::stat_entry(previous_);
  ASSERT_TRUE(was);
  write_side("disk_growth_20250301_100000", "2025-03-01 10:00:00", changed);
  set_last_write(previous_, was->last_write_ticks);
  auto now = platform::stat_entry(previous_);
  ASSERT_TRUE(now);
  ASSERT_EQ(now->size, was->size);
  ASSERT_EQ(now->last_write_ticks, was->last_write_ticks);
  Json second = ask("get_disk_growth_directory_details", args);
  EXPECT_EQ(growth_record_reads(), reads + 3);
  ASSERT_TRUE(second.contains("ok")) << second.dump();
  EXPECT_EQ(second["ok"]["total_changed_dirs"], first["ok"]["total_changed_dirs"].get<std::uint64_t>() + 1);

  DriveSizeScan scan;
  scan.root_path = "C:\\";
  scan.folder_map = {{5, {"c:/", 0, 0}}};
  scan.files.add(5, "a.bin", 1, 1, true);
  scan.folders = {{"c:/", 1, 0, 1}};
  scan.total_size = 1;
  scan.total_files = 1;
  SnapshotStoreServices store;
  store.cleaner.data_dir = [this]() -> Result<fs::path> { return scratch_.path(); };
  platform::Instant later;
  later.local = {2025, 3, 3, 10, 0, 0, 0};
  store.clock = [later] { return later; };
  FileList files = std::move(scan.files);
  ASSERT_TRUE(save_snapshot(*snapshot_dir(scratch_.path(), "C"), scan, std::move(files), store));
  Json third = ask("get_disk_growth_directory_details", args);
  EXPECT_EQ(growth_record_reads(), reads + 4);
  EXPECT_EQ(third["ok"]["previous_scan_time"], "2025-03-02 10:00:00");
  EXPECT_EQ(third["ok"]["current_scan_time"], "2025-03-03 10:00:00");
}

TEST_F(Details, ExportTreeDepthAndNodeBudget) {
  write_pair(tree_side(false, 3, 2, false), tree_side(true, 3, 2, false));
  auto tree = [&](Json args) {
    args["driveLetter"] = "C";
    Json answer = ask("get_disk_growth_export_tree", args);
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer["ok"];
  };
  Json shallow = tree({{"paths", {"c:/r"}}, {"maxDepth", 0}});
  EXPECT_EQ(shallow["total_nodes"], 4);  // the root and its three children
  EXPECT_TRUE(shallow["nodes"][0]["children"][0]["children"].empty());
  Json deep = tree({{"paths", {"C:\\R\\", "c:/unchanged", "c:/nowhere", ""}}, {"maxDepth", 10}});
  // Three levels below the root: root, 3 children, 6 grandchildren, 6 leaves.
  EXPECT_EQ(deep["total_nodes"], 16);
  ASSERT_EQ(deep["nodes"].size(), 1u);
  const Json& root = deep["nodes"][0];
  EXPECT_EQ(root["path"], "c:/r");
  EXPECT_EQ(root["name"], "r");
  EXPECT_EQ(root["diff"], 1000000);
  EXPECT_EQ(root["modified"], 11);
  EXPECT_EQ(root["level"], "minor");
  EXPECT_EQ(root["children"][0]["children"][0]["children"][0]["path"], "c:/r/c0/g0/leaf");
  EXPECT_EQ(tree({{"paths", {"c:/r"}}})["total_nodes"], 16);  // default depth 3

  // The drive root lists its sub-folders.
  Json whole = tree({{"paths", {"C:\\"}}, {"maxDepth", 1}});
  EXPECT_EQ(whole["total_nodes"], 2);
  EXPECT_EQ(whole["nodes"][0]["children"][0]["path"], "c:/r");
  Json dirs = ask("get_disk_growth_directory_details", {{"path", "c:\\"}, {"driveLetter", "C"}})["ok"];
  EXPECT_EQ(paths_of(dirs["entries"]), (std::vector<std::string>{"c:/r"}));

  // 1 + 100 + 100 * 99 changed folders: one more than the budget.
  write_pair(tree_side(false, 100, 99, false), tree_side(true, 100, 99, false));
  Json full = tree({{"paths", {"c:/r"}}, {"maxDepth", 2}});
  EXPECT_EQ(full["total_nodes"], 10000);
  EXPECT_EQ(full["truncated"], true);
  write_pair(tree_side(false, 100, 99, true), tree_side(true, 100, 99, true));
  Json exact = tree({{"paths", {"c:/r"}}, {"maxDepth", 2}});
  EXPECT_EQ(exact["total_nodes"], 10000);
  EXPECT_EQ(exact["truncated"], false);
}

}  // namespace
}  // namespace marsolin::disk_growth
