#include "platform/walk.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "core/strfmt.h"
#include "platform/files.h"
#include "platform/held_walk.h"
#include "platform/text.h"
#include "support/fixture.h"

// The links here are host symlinks made from inside the test (see
// support/fixture.h: Wine shows them as reparse points with tag 0).
namespace marsolin::platform {
namespace {

using testing::FixtureDir;
using testing::make_dir_link;
using testing::write_text;
namespace fs = std::filesystem;

struct Seen {
  std::uint32_t depth = 0;
  bool dir = false;
  bool link = false;
  std::uint64_t size = 0;
  bool operator==(const Seen&) const = default;
};

// Every entry a walk reports, by relative path (thread-safe for the parallel form).
struct Recorder {
  std::mutex lock;
  std::map<std::string, Seen> entries;
  std::vector<std::string> left;

  WalkVisitor visitor() {
    WalkVisitor v;
    v.entry = [this](const WalkEntry& e) {
      std::lock_guard g(lock);
      entries[to_utf8(e.relative)] = Seen{e.depth, e.is_dir(), e.is_link(), e.is_file() ? e.size : 0};
      return WalkStep::enter;
    };
    v.leave = [this](const WalkEntry& e) {
      std::lock_guard g(lock);
      left.push_back(to_utf8(e.relative));
    };
    return v;
  }
};

// root: a.txt, 子目录 x/b.txt, 子目录 x/deeper/c.txt, inside_link -> outside
// outside (beside root): secret.txt, hidden/more.txt
struct LinkedTree {
  FixtureDir dir{"walk"};
  fs::path root = dir / "root";
  fs::path outside = dir / "outside";

  LinkedTree() {
    write_text(root / "a.txt", "aaa");
    write_text(root / L"子目录 x" / "b.txt", "bbbbb");
    write_text(root / L"子目录 x" / "deeper" / "c.txt", "c");
    write_text(outside / "secret.txt", "secret!");
    write_text(outside / "hidden" / "more.txt", "more");
    make_dir_link(outside, root / "inside_link");
  }
};

const std::map<std::string, Seen> k_linked_tree_entries = {
    {"a.txt", {1, false, false, 3}},           {"inside_link", {1, false, true, 0}},
    {"子目录 x", {1, true, false, 0}},         {"子目录 x\\b.txt", {2, false, false, 5}},
    {"子目录 x\\deeper", {2, true, false, 0}}, {"子目录 x\\deeper\\c.txt", {3, false, false, 1}},
};

TEST(Walk, ReportsALinkInsideAndNeverEntersIt) {
  LinkedTree t;
  for (bool parallel : {false, true}) {
    Recorder r;
    auto out = parallel ? walk_parallel(t.root, r.visitor()) : walk(t.root, r.visitor());
    EXPECT_EQ(out.end, WalkEnd::completed) << parallel;
    EXPECT_EQ(out.root, RootKind::directory);
    EXPECT_EQ(r.entries, k_linked_tree_entries) << (parallel ? "parallel" : "sequential");
    // Deepest folder first; the root itself is never left.
    std::set<std::string> left(r.left.begin(), r.left.end());
    EXPECT_EQ(left, (std::set<std::string>{"子目录 x", "子目录 x\\deeper"}));
    ASSERT_EQ(r.left.size(), 2u);
    EXPECT_EQ(r.left[0], "子目录 x\\deeper");
  }
}

TEST(Walk, LinkAtTheRootIsReportedAndNotEntered) {
  LinkedTree t;
  fs::path root_link = t.dir / "root_link";
  make_dir_link(t.outside, root_link);
  for (bool parallel : {false, true}) {
    Recorder r;
    auto out = parallel ? walk_parallel(root_link, r.visitor()) : walk(root_link, r.visitor());
    EXPECT_EQ(out.root, RootKind::link);
    EXPECT_TRUE(r.entries.empty());
  }
  EXPECT_EQ(measure_tree(root_link).size.files, 0u);
}

TEST(Walk, FullPathsNamesAndTimes) {
  LinkedTree t;
  std::vector<std::pair<std::wstring, std::wstring>> seen;
  std::uint64_t newest = 0;
  WalkVisitor v;
  v.entry = [&](const WalkEntry& e) {
    seen.emplace_back(std::wstring(e.path), std::wstring(e.name));
    newest = std::max(newest, e.last_write_time);
    return WalkStep::enter;
  };
  // A trailing separator and "/" in the root change nothing.
  auto out = walk(t.root.wstring() + L"/", v);
  ASSERT_TRUE(out.ok());
  for (const auto& [path, name] : seen) {
    EXPECT_TRUE(fs::path(path).is_absolute()) << to_utf8(path);
    EXPECT_EQ(fs::path(path).filename().wstring(), name);
    EXPECT_TRUE(path_exists(fs::path(path))) << to_utf8(path);
  }
  EXPECT_GT(unix_seconds(newest), 1500000000);
}

TEST(Walk, DepthLimit) {
  LinkedTree t;
  WalkOptions options;
  options.max_depth = 1;
  Recorder r;
  ASSERT_TRUE(walk(t.root, r.visitor(), options).ok());
  EXPECT_EQ(r.entries.size(), 3u);  // a.txt, the link, the folder: reported, not entered
  EXPECT_TRUE(r.entries.count("子目录 x"));
  EXPECT_TRUE(r.left.empty());
}

TEST(Walk, StopAndCancel) {
  LinkedTree t;
  for (bool parallel : {false, true}) {
    std::atomic<int> calls{0};
    WalkVisitor v;
    v.entry = [&](const WalkEntry&) { return ++calls == 1 ? WalkStep::stop : WalkStep::enter; };
    auto out = parallel ? walk_parallel(t.root, v) : walk(t.root, v);
    EXPECT_EQ(out.end, WalkEnd::stopped);
    if (!parallel) {
      EXPECT_EQ(calls.load(), 1);
    }

    std::atomic<bool> cancel{false};
    WalkOptions options;
    options.cancel = &cancel;
    calls = 0;
    v.entry = [&](const WalkEntry&) {
      cancel = true;
      ++calls;
      return WalkStep::enter;
    };
    out = parallel ? walk_parallel(t.root, v, options) : walk(t.root, v, options);
    EXPECT_EQ(out.end, WalkEnd::cancelled);
    if (!parallel) {
      EXPECT_EQ(calls.load(), 1);
    }
  }
}

TEST(Walk, FailuresReachTheVisitor) {
  // A folder that vanishes between being listed and being entered.
  for (bool pass : {false, true}) {
    LinkedTree t;
    std::vector<WalkFailure> failures;
    WalkVisitor v;
    v.entry = [&](const WalkEntry& e) {
      if (e.name == L"deeper") {
        EXPECT_FALSE(remove_tree(fs::path(std::wstring(e.path))));
      }
      return WalkStep::enter;
    };
    v.failure = [&](const WalkFailure& f) {
      failures.push_back(f);
      return pass ? WalkStep::skip : WalkStep::stop;
    };
    auto out = walk(t.root, v);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, WalkFailureKind::open);
    EXPECT_EQ(failures[0].path.filename(), "deeper");
    EXPECT_EQ(failures[0].depth, 2u);
    EXPECT_NE(failures[0].text.find("os error"), std::string::npos);
    EXPECT_EQ(out.end, pass ? WalkEnd::completed : WalkEnd::failed);
    EXPECT_EQ(out.skipped_failures, pass ? 1u : 0u);
  }

  FixtureDir d{"walk"};
  auto out = walk(d / "missing", WalkVisitor{});
  EXPECT_EQ(out.root, RootKind::missing);
  EXPECT_EQ(out.end, WalkEnd::failed);
  write_text(d / "file.txt", "x");
  EXPECT_EQ(walk(d / "file.txt", WalkVisitor{}).root, RootKind::file);
}

TEST(Walk, ParallelMatchesSequentialOnAWideTree) {
  FixtureDir d{"walk"};
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 4; ++j) {
      write_text(d / strfmt("d{}", i) / strfmt("e{}", j) / "f.bin", std::string(i + j, 'x'));
    }
    write_text(d / strfmt("d{}", i) / "top.txt", "t");
  }
  make_dir_link(d / "d0", d / "d5" / "back_to_d0");
  Recorder seq, par;
  ASSERT_TRUE(walk(d.path(), seq.visitor()).ok());
  WalkOptions options;
  options.threads = 4;
  ASSERT_TRUE(walk_parallel(d.path(), par.visitor(), options).ok());
  EXPECT_EQ(seq.entries, par.entries);
  EXPECT_TRUE(par.entries.at("d5\\back_to_d0").link);
  // Every folder is left after each of its sub-folders.
  std::map<std::string, std::size_t> when;
  for (std::size_t i = 0; i < par.left.size(); ++i) when[par.left[i]] = i;
  ASSERT_EQ(when.size(), 12u * 5u);
  for (const auto& [rel, at] : when) {
    auto cut = rel.rfind('\\');
    if (cut != std::string::npos) {
      EXPECT_LT(at, when.at(rel.substr(0, cut))) << rel;
    }
  }
}

TEST(Walk, LongPaths) {
  FixtureDir d{"walk"};
  fs::path deep = d.path();
  for (int i = 0; i < 30; ++i) deep /= "a_rather_long_folder_name_" + std::to_string(i);
  ASSERT_GT(deep.native().size(), 600u);
  ASSERT_TRUE(make_dirs(deep));
  ASSERT_TRUE(write_file(deep / "leaf.txt", "leaf"));
  auto measured = measure_tree(d.path());
  EXPECT_FALSE(measured.failure);
  EXPECT_EQ(measured.size.files, 1u);
  EXPECT_EQ(measured.size.bytes, 4u);
  EXPECT_FALSE(remove_tree(d / "a_rather_long_folder_name_0"));
  EXPECT_FALSE(path_exists(d / "a_rather_long_folder_name_0"));
}

TEST(ListFolder, OneLevelLinksReportedAndAFolderLinkReadThrough) {
  LinkedTree t;
  write_text(t.root / "System Volume Information" / "x", "x");
  auto listing = [](const fs::path& folder, std::map<std::string, Seen>& seen) {
    return list_folder(folder, [&seen](const WalkEntry& e) {
      seen[to_utf8(e.name)] = Seen{e.depth, e.is_dir(), e.is_link(), e.is_file() ? e.size : 0};
      return WalkStep::enter;  // never descends all the same
    });
  };
  std::map<std::string, Seen> seen;
  EXPECT_TRUE(listing(t.root, seen).ok());
  EXPECT_EQ(seen, (std::map<std::string, Seen>{{"a.txt", {1, false, false, 3}},
                                               {"inside_link", {1, false, true, 0}},
                                               {"System Volume Information", {1, true, false, 0}},
                                               {"子目录 x", {1, true, false, 0}}}));

  // A link at the folder itself lists what it points at, as the system does.
  seen.clear();
  EXPECT_TRUE(listing(t.root / "inside_link", seen).ok());
  EXPECT_EQ(seen, (std::map<std::string, Seen>{{"hidden", {1, true, false, 0}}, {"secret.txt", {1, false, false, 7}}}));

  seen.clear();
  auto missing = listing(t.dir / "no such folder", seen);
  EXPECT_EQ(missing.end, WalkEnd::failed);
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(missing.failure->kind, WalkFailureKind::open);
  EXPECT_TRUE(seen.empty());

  int calls = 0;
  auto stopped = list_folder(t.root, [&calls](const WalkEntry&) {
    ++calls;
    return WalkStep::stop;
  });
  EXPECT_EQ(stopped.end, WalkEnd::stopped);
  EXPECT_EQ(calls, 1);
}

TEST(MeasureTree, CountsFilesButNotWhatLinksPointTo) {
  LinkedTree t;
  auto m = measure_tree(t.root);
  EXPECT_FALSE(m.failure);
  EXPECT_EQ(m.size.files, 3u);
  EXPECT_EQ(m.size.bytes, 9u);
  auto passed = measure_tree(t.root, [](const WalkEntry& e) { return e.depth == 1 && e.name == L"a.txt"; });
  EXPECT_EQ(passed.size.files, 2u);
  EXPECT_EQ(measure_tree(t.dir / "missing").size.files, 0u);
}

TEST(RemoveTree, RemovesEverythingIncludingReadOnlyFiles) {
  FixtureDir d{"walk"};
  write_text(d / "tree" / "x" / "ro.txt", "r");
  write_text(d / "tree" / "y.txt", "y");
  ASSERT_TRUE(::SetFileAttributesW((d / "tree" / "x" / "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(remove_tree(d / "tree"));
  EXPECT_FALSE(path_exists(d / "tree"));
  EXPECT_FALSE(remove_tree(d / "tree"));  // already gone: no failure
}

// The files of a folder taken side by side: each handed over once, and one
// another program holds ends the walk by its name, whichever thread met it.
TEST(HeldWalk, FilesSideBySideAreEachTakenOnceAndAFailureEndsTheWalk) {
  FixtureDir d{"walk"};
  const fs::path tree = d / "tree", held = tree / "sub" / "g3.txt";
  for (int i = 0; i < 40; ++i) write_text(tree / strfmt("f{}.txt", i), "x");
  for (int i = 0; i < 10; ++i) write_text(tree / "sub" / strfmt("g{}.txt", i), "y");
  tasks::LoopHelpers helpers(4);
  RemovalOptions options;
  options.exclusive_files = true;
  options.file_helpers = &helpers;
  std::mutex lock;
  std::multiset<std::wstring> seen;
  HeldVisitor v;
  v.entry = [&](const HeldEntry& e) -> unsigned long {
    {
      std::lock_guard guard(lock);
      seen.insert(std::wstring(e.path));
    }
    return e.depth > 0 && !(e.attributes & FILE_ATTRIBUTE_DIRECTORY) ? delete_held(e.handle) : 0;
  };
  v.leave = [](const HeldEntry& e) -> unsigned long { return delete_held(e.handle); };

  HANDLE other = ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  auto failed = walk_held(tree, v, options);
  ::CloseHandle(other);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, static_cast<unsigned long>(ERROR_SHARING_VIOLATION)) << failed->text;
  EXPECT_EQ(failed->path, held);
  EXPECT_TRUE(path_exists(held));
  EXPECT_TRUE(path_exists(tree / "sub"));

  seen.clear();
  failed = walk_held(tree, v, options);
  EXPECT_FALSE(failed) << failed->text;
  EXPECT_FALSE(path_exists(tree));
  for (const auto& path : seen) EXPECT_EQ(seen.count(path), 1u) << to_utf8(path);
  EXPECT_TRUE(seen.contains(held.native()));
}

TEST(RemoveTree, NeverRemovesWhatALinkPointsTo) {
  // Windows removes the link itself; Wine cannot remove a host symlink from
  // Windows code and must refuse rather than delete through it.
  // An empty target is the sharp case: Wine's RemoveDirectoryW on a host
  // symlink removes an empty target.
  LinkedTree t;
  ASSERT_TRUE(make_dirs(t.dir / "empty_target"));
  fs::path link_in_sub = t.root / L"子目录 x" / "deeper" / "link2";
  make_dir_link(t.dir / "empty_target", link_in_sub);
  auto failed = remove_tree(t.root / L"子目录 x");
  if (failed) {
    EXPECT_EQ(failed->kind, WalkFailureKind::remove);
    EXPECT_EQ(failed->path, link_in_sub);
  }
  for (const fs::path& root_link : {t.root / "inside_link", link_in_sub}) {
    auto root_failed = remove_tree(root_link);
    if (root_failed) {
      EXPECT_EQ(root_failed->path, root_link);
    }
  }
  EXPECT_TRUE(is_folder(t.dir / "empty_target"));
  EXPECT_EQ(testing::read_text(t.outside / "secret.txt"), "secret!");
  EXPECT_EQ(testing::read_text(t.outside / "hidden" / "more.txt"), "more");
  EXPECT_FALSE(path_exists(t.root / L"子目录 x" / "b.txt"));  // what lay beside the link went
}

TEST(CopyTree, AddsMissingFilesOnlyAndSkipsLinks) {
  LinkedTree t;
  fs::path target = t.dir / "copy";
  write_text(target / "a.txt", "kept");
  // Held open by another program that shares reading but not deleting: a
  // copy only reads it.
  HANDLE held = ::CreateFileW((t.root / L"子目录 x" / "b.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto failed = copy_tree(t.root, target);
  ::CloseHandle(held);
  ASSERT_FALSE(failed) << failed->text;
  EXPECT_EQ(testing::read_text(target / "a.txt"), "kept");
  EXPECT_EQ(testing::read_text(target / L"子目录 x" / "deeper" / "c.txt"), "c");
  EXPECT_EQ(testing::read_text(target / L"子目录 x" / "b.txt"), "bbbbb");
  EXPECT_FALSE(path_exists(target / "inside_link"));

  write_text(t.dir / "blocker", "file where a folder belongs");
  failed = copy_tree(t.root, t.dir / "blocker");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, WalkFailureKind::create);
}

// Links planted on the target's side, at the target itself or in the place
// of a folder the copy enters, are refused and never written through.
TEST(CopyTree, ALinkPlantedInTheTargetIsNotWrittenThrough) {
  LinkedTree t;
  ASSERT_TRUE(make_dirs(t.dir / "elsewhere"));
  make_dir_link(t.dir / "elsewhere", t.dir / "linked-copy");
  auto failed = copy_tree(t.root, t.dir / "linked-copy");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, WalkFailureKind::create);

  fs::path target = t.dir / "copy-with-link";
  ASSERT_TRUE(make_dirs(target));
  make_dir_link(t.dir / "elsewhere", target / L"子目录 x");
  failed = copy_tree(t.root, target);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, WalkFailureKind::create);
  EXPECT_EQ(failed->code, k_left_the_root) << failed->text;
  std::vector<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(t.dir / "elsewhere")) written.push_back(e.path());
  EXPECT_TRUE(written.empty()) << platform::to_utf8(written.front().native());
}

TEST(UnixSeconds, Conversion) {
  const std::pair<std::uint64_t, std::int64_t> cases[] = {
      {0, 0},
      {116444736000000000ull - 1, 0},
      {116444736000000000ull, 0},
      {116444736000000000ull + 10 * 10000000ull + 9999999, 10},
  };
  for (const auto& [ticks, seconds] : cases) EXPECT_EQ(unix_seconds(ticks), seconds) << ticks;
}

}  // namespace
}  // namespace marsolin::platform
