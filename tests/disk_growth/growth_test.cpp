// The growth comparison as tables: levels, pass-through chains, order, the
// entry limit, the size text, the summary and time-span texts, the analysis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk_growth/growth.h"

namespace marsolin::disk_growth {
namespace {

constexpr std::uint64_t k_mib = 1ull << 20;
constexpr std::uint64_t k_gib = 1ull << 30;

DiskSnapshot snap(std::vector<DiskSnapshotEntry> entries, std::uint64_t total,
                  std::string date = "2025-03-01 09:00:00") {
  DiskSnapshot s;
  s.date = std::move(date);
  s.total_size = total;
  s.total_files_scanned = 42;
  s.root_path = "C:\\";
  s.entries = std::move(entries);
  return s;
}

std::vector<std::string> paths_of(const GrowthReport& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back(e.path);
  return out;
}

TEST(GrowthLevels, EachBoundary) {
  struct Case {
    std::uint64_t old_size, new_size;
    GrowthLevel level;
  } cases[] = {
      {0, 1, GrowthLevel::new_folder},
      {0, 5 * k_gib, GrowthLevel::new_folder},
      {1, 1 + k_gib, GrowthLevel::significant},
      {1, k_gib, GrowthLevel::fast},  // 1 GiB - 1 B
      {1, 1 + 300 * k_mib, GrowthLevel::fast},
      {1, 300 * k_mib, GrowthLevel::minor},  // 300 MiB - 1 B
      {7, 8, GrowthLevel::minor},
      {7, 7, GrowthLevel::stable},
      {5 * k_gib + 1, 1, GrowthLevel::decreased},
      {1, 0, GrowthLevel::decreased},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(growth_level(c.old_size, c.new_size), c.level) << c.old_size << " -> " << c.new_size;
  }
  EXPECT_EQ(Json(GrowthLevel::new_folder), "new");
  EXPECT_EQ(growth_level_label(GrowthLevel::decreased), "空间释放");
}

TEST(GrowthSize, Text) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.0 KB"},
               {1536, "1.5 KB"},
               {1048575, "1024.0 KB"},
               {1048576, "1.0 MB"},
               {1610612735, "1.50 GB"},
               {k_gib, "1.00 GB"},
               {2 * k_gib + k_gib / 4, "2.25 GB"}};
  for (const auto& c : cases) EXPECT_EQ(format_growth_size(c.bytes), c.text) << c.bytes;
}

TEST(GrowthPaths, LeafCategoryRoot) {
  EXPECT_EQ(path_leaf_name("c:/users/ann/"), "ann");
  EXPECT_EQ(path_leaf_name("c:/"), "c:");
  EXPECT_EQ(path_leaf_name("/"), "/");
  EXPECT_EQ(growth_path_category("c:/users/ann/windows"), "Windows");
  EXPECT_EQ(growth_path_category("c:/Users/ann"), "用户数据");
  EXPECT_EQ(growth_path_category("c:/program files (x86)/x"), "程序目录");
  EXPECT_EQ(growth_path_category("c:/programdata/x"), "后台数据");
  EXPECT_EQ(growth_path_category("c:/$recycle.bin"), "回收站");
  EXPECT_EQ(growth_path_category("d:/games"), "其他目录");
  for (const char* root : {"c:", "c:/", "c:\\", "c://"}) EXPECT_TRUE(is_drive_root_key(root)) << root;
  for (const char* other : {"c:/a", "cc", "/", "c"}) EXPECT_FALSE(is_drive_root_key(other)) << other;
}

TEST(GrowthLimit, ClampedOrDefault) {
  EXPECT_EQ(growth_entry_limit(std::nullopt), 300u);
  EXPECT_EQ(growth_entry_limit(0), 50u);
  EXPECT_EQ(growth_entry_limit(49), 50u);
  EXPECT_EQ(growth_entry_limit(50), 50u);
  EXPECT_EQ(growth_entry_limit(1000), 1000u);
  EXPECT_EQ(growth_entry_limit(5000), 1000u);
}

TEST(GrowthCompare, FirstScan) {
  auto r = compare_snapshots(snap({{"c:/", 10, 0, 0}}, 10), nullptr, 300, "C 盘");
  EXPECT_TRUE(r.entries.empty());
  EXPECT_EQ(r.total_growth, 0);
  EXPECT_EQ(r.time_span, "暂无历史快照");
  EXPECT_EQ(r.summary, "首次完成 C 盘 快照，已记录 42 个文件。下次扫描后会展示空间新增和减少的目录。");
}

TEST(GrowthCompare, SummaryAndSpanBySign) {
  auto before = snap({{"c:/", 10, 0, 0}, {"c:/a", 10, 1, 0}}, 10, "2025-03-01 09:00:00");
  struct Case {
    std::uint64_t total;
    const char* summary;
  } cases[] = {
      {10 + 2 * k_gib, "相比上次扫描，C 盘净增加 2.00 GB。发现 1 个显著增长目录、0 个快速增长目录。"},
      {10, "相比上次扫描，C 盘总占用基本没有变化。"},
      {4, "相比上次扫描，C 盘净减少 6 B，其中 0 个目录释放了明显空间。"},
  };
  for (const auto& c : cases) {
    auto after = snap({{"c:/", c.total, 0, 0}, {"c:/a", 10 + 2 * k_gib, 1, 0}}, c.total, "2025-03-02 10:00:00");
    auto r = compare_snapshots(after, &before, 300, "C 盘");
    EXPECT_EQ(r.summary, c.summary);
    EXPECT_EQ(r.time_span, "2025-03-01 09:00:00 -> 2025-03-02 10:00:00");
    ASSERT_EQ(r.entries.size(), 1u);  // entries listed whatever the total did; the root never
    EXPECT_EQ(r.entries[0].path, "c:/a");
  }
}

TEST(GrowthCompare, UnchangedGivesNothing) {
  auto s = snap({{"c:/", 10, 0, 0}, {"c:/a", 10, 1, 0}}, 10);
  auto r = compare_snapshots(s, &s, 300, "C 盘");
  EXPECT_TRUE(r.entries.empty());
  EXPECT_EQ(r.summary, "相比上次扫描，C 盘总占用基本没有变化。");
}

TEST(GrowthCompare, VanishedAndNewFolders) {
  auto before = snap({{"c:/", 100, 0, 0}, {"c:/gone", 100, 1, 77}, {"c:/zero", 0, 1, 0}}, 100);
  auto after = snap({{"c:/", 100, 0, 0}, {"c:/zero", 60, 1, 5}, {"c:/fresh", 40, 1, 9}}, 100);
  auto r = compare_snapshots(after, &before, 300, "C 盘");
  ASSERT_EQ(paths_of(r), (std::vector<std::string>{"c:/gone", "c:/zero", "c:/fresh"}));
  const auto& gone = r.entries[0];
  EXPECT_EQ(gone.new_size, 0u);
  EXPECT_EQ(gone.diff, -100);
  EXPECT_EQ(gone.level, GrowthLevel::decreased);
  EXPECT_DOUBLE_EQ(gone.diff_percent, -100.0);
  EXPECT_EQ(gone.modified, 77);
  EXPECT_EQ(r.entries[1].level, GrowthLevel::new_folder);  // listed with size 0 before
  EXPECT_DOUBLE_EQ(r.entries[1].diff_percent, 100.0);
  EXPECT_EQ(r.entries[2].modified, 9);
  EXPECT_EQ(r.new_count, 2u);
  EXPECT_EQ(r.decreased_count, 1u);
}

TEST(GrowthCompare, PassThroughChainsCollapseToTheDeepest) {
  const std::uint64_t g2 = 2 * k_gib;
  struct Case {
    const char* name;
    std::vector<DiskSnapshotEntry> after;
    std::vector<std::string> listed;
  } cases[] = {
      {"one step",
       {{"c:/", g2 + 10, 0, 0}, {"c:/users", g2 + 10, 1, 0}, {"c:/users/a", g2 + 10, 2, 0}},
       {"c:/users/a"}},
      {"two steps",
       {{"c:/", g2 + 10, 0, 0},
        {"c:/users", g2 + 10, 1, 0},
        {"c:/users/a", g2 + 10, 2, 0},
        {"c:/users/a/b", g2 + 10, 3, 0}},
       {"c:/users/a/b"}},
      {"split change stays",
       {{"c:/", g2 + 10, 0, 0},
        {"c:/users", g2 + 10, 1, 0},
        {"c:/users/a", k_gib + 10, 2, 0},
        {"c:/users/b", k_gib, 2, 0}},
       {"c:/users", "c:/users/a", "c:/users/b"}},
  };
  for (const auto& c : cases) {
    auto before =
        snap({{"c:/", 10, 0, 0}, {"c:/users", 10, 1, 0}, {"c:/users/a", 10, 2, 0}, {"c:/users/a/b", 10, 3, 0}}, 10);
    if (std::string(c.name) != "two steps") before.entries.pop_back();
    auto r = compare_snapshots(snap(c.after, g2 + 10), &before, 300, "C 盘");
    EXPECT_EQ(paths_of(r), c.listed) << c.name;
  }
}

TEST(GrowthCompare, OrderByChangeThenPrefixFirst) {
  auto before = snap({{"c:/", 0, 0, 0},
                      {"c:/b", 10 * k_mib, 1, 0},
                      {"c:/ab", 10 * k_mib, 1, 0},
                      {"c:/a", 10 * k_mib, 1, 0},
                      {"c:/c", 10 * k_mib, 1, 0}},
                     0);
  // +5 MiB, -5 MiB, +5 MiB tie (a prefix first), -6 MiB ahead of them all.
  auto after = snap({{"c:/", 0, 0, 0},
                     {"c:/b", 15 * k_mib, 1, 0},
                     {"c:/ab", 5 * k_mib, 1, 0},
                     {"c:/a", 15 * k_mib, 1, 0},
                     {"c:/c", 4 * k_mib, 1, 0}},
                    0);
  auto r = compare_snapshots(after, &before, 300, "C 盘");
  EXPECT_EQ(paths_of(r), (std::vector<std::string>{"c:/c", "c:/a", "c:/ab", "c:/b"}));
}

TEST(GrowthCompare, LimitCutsAndCountsOnlyTheKept) {
  std::vector<DiskSnapshotEntry> before{{"c:/", 0, 0, 0}}, after{{"c:/", 0, 0, 0}};
  for (int i = 0; i < 400; ++i) {
    std::string p = "c:/f" + std::to_string(1000 + i);
    before.push_back({p, 2 * k_gib, 1, 0});
    // 200 shrink (decreased), then 200 grow by more than a GiB, the growers larger.
    after.push_back({p, i < 200 ? 2 * k_gib - 1 - std::uint64_t(i) : 4 * k_gib + std::uint64_t(i), 1, 0});
  }
  auto previous = snap(before, 0);
  auto r = compare_snapshots(snap(after, 0), &previous, 300, "C 盘");
  ASSERT_EQ(r.entries.size(), 300u);
  EXPECT_EQ(r.significant_count, 200u);
  EXPECT_EQ(r.decreased_count, 100u);
  EXPECT_EQ(r.entries.front().path, "c:/f1399");
  EXPECT_EQ(r.entries.back().path, "c:/f1100");
}

TEST(GrowthCompare, ExplanationsByFirstMatchingRule) {
  struct Case {
    const char* path;
    const char* explanation;
    const char* suggestion;
  } cases[] = {
      {"c:/windows/softwaredistribution", "Windows 更新缓存增加了 1.0 KB",
       "可在系统更新完成后通过 Windows 磁盘清理处理"},
      {"c:/users/a/appdata/local/temp", "用户 AppData 目录增加了 1.0 KB", "建议展开对应用户目录，确认具体应用缓存来源"},
      {"c:/program files (x86)/g", "程序安装目录增加了 1.0 KB", "通常与软件安装、更新或游戏资源变化有关，请谨慎处理"},
      {"c:/programdata/x", "ProgramData 后台数据增加了 1.0 KB", "可能来自系统组件、驱动或应用后台缓存"},
      {"c:/data/templates", "缓存/临时目录增加了 1.0 KB", "可结合应用状态判断是否需要清理缓存"},
      {"c:/data/other", "轻微变化，空间增加 1.0 KB", "建议打开目录确认具体文件来源"},
  };
  for (const auto& c : cases) {
    SizeIndex before{{c.path, {1, 0}}}, after{{c.path, {1025, 0}}};
    auto e = build_growth_entry(c.path, before, after, {}, {});
    ASSERT_TRUE(e) << c.path;
    EXPECT_EQ(e->explanation, c.explanation);
    EXPECT_EQ(e->suggestion, c.suggestion);
  }
  SizeIndex before{{"c:/x", {4096, 0}}}, after{{"c:/x", {1024, 0}}};
  EXPECT_EQ(build_growth_entry("c:/x", before, after, {}, {})->explanation, "空间释放，空间减少 3.0 KB");
}

TEST(GrowthDetails, FiftyLargestChangedChildren) {
  std::vector<DiskSnapshotEntry> before{{"c:/", 0, 0, 0}, {"c:/p", 0, 1, 0}}, after = before;
  for (int i = 0; i < 60; ++i) {
    std::string p = "c:/p/c" + std::to_string(100 + i);
    before.push_back({p, 100, 2, 0});
    after.push_back({p, 100 + std::uint64_t(i), 2, 0});  // c100 unchanged
  }
  after[1].size = 1;
  auto e = build_growth_entry("c:/p", build_size_index(before), build_size_index(after), build_children_index(before),
                              build_children_index(after));
  ASSERT_TRUE(e);
  ASSERT_EQ(e->details.size(), 50u);
  EXPECT_EQ(e->details.front().name, "c159");
  EXPECT_EQ(e->details.back().name, "c110");
  auto root_children = build_children_index(after);
  EXPECT_TRUE(root_children.count("c:/"));  // the root's children filed under "c:/"
  EXPECT_TRUE(root_children["c:/"].count("c:/p"));
}

TEST(GrowthAnalysis, RowsFromEntriesOrTopFolders) {
  GrowthEntry e;
  e.path = "c:/users/ann/";
  e.new_size = 5;
  e.modified = 3;
  e.explanation = "why";
  e.suggestion = "what";
  auto rows = analyze_growth_entries({e});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].depth, 2);
  EXPECT_EQ(rows[0].category, "用户数据");
  EXPECT_EQ(rows[0].reason, "why");
  std::vector<DiskSnapshotEntry> folders;
  for (int i = 0; i < 60; ++i) folders.push_back({"c:/f" + std::to_string(i), 60u - i, 1, 0});
  auto top = analyze_top_folders(folders, 50);
  ASSERT_EQ(top.size(), 50u);
  EXPECT_EQ(top[0].path, "c:/f0");
  EXPECT_EQ(top[0].reason, "当前占用较大的目录");
  EXPECT_EQ(top[0].suggestion, "下次扫描后会显示该目录的空间变化");
}

}  // namespace
}  // namespace marsolin::disk_growth
