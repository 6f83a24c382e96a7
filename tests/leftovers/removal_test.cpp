// The two leftover removals on real folders in the real roots (LocalAppData
// and C:\ProgramData of the prefix), with whitelist files written by
// Python's json (run.sh) and broken by hand: one table of cases.
#include "scanner/leftovers/removal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "common.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "support/fixture.h"

namespace marsolin::scanner::leftovers {
namespace {

namespace fs = std::filesystem;
using marsolin::testing::FixtureDir;
using marsolin::testing::LockedFile;
using marsolin::testing::make_dir_link;
using marsolin::testing::WorkingDirectory;
using marsolin::testing::write_text;

using testing::text;

const fs::path k_pd = L"C:\\ProgramData";
fs::path local() { return *platform::local_app_data(); }

class FakeBin final : public platform::Recycler {
 public:
  explicit FakeBin(platform::RecycleOutcome o) : outcome(o) {}
  platform::RecycleOutcome outcome;
  std::vector<std::wstring> calls;
  platform::RecycleOutcome recycle(const std::wstring& path) override {
    calls.push_back(path);
    return outcome;
  }
};

enum class Worker { remove, recycle, bin_refuses, bin_cannot_take };

struct Failure {
  std::string path;
  std::string error;  // ending in "…": a prefix
};

struct Expected {
  std::uint32_t count = 0;
  std::uint64_t size = 0;
  std::vector<Failure> failed;
  std::vector<std::string> skipped;
};

struct Prepared {
  std::vector<std::string> paths;
  Expected expected;
  std::function<void()> after = [] {};
};

// The prefix's recycle bin: Wine moves into $HOME's XDG trash.
fs::path trash() { return marsolin::testing::wine_trash().value_or(fs::path()); }

struct Env {
  testing::RootFixtures fixtures;
  FixtureDir data{"lo-data"};
  fs::path outside = testing::k_shared / (L"outside-" + std::to_wstring(::GetCurrentProcessId()));
  // Handles and working folders a case holds until its request is done;
  // let go before the fixtures are removed.
  std::vector<std::shared_ptr<void>> holds;
  Env() {
    fixtures.add(outside);
    write_text(outside / "secret.txt", "secret!");
  }
  // What the prefix's bin may hold of a name, removed afterwards.
  void in_trash(const fs::path& name) {
    fixtures.add(trash() / "files" / name);
    fixtures.add(trash() / "info" / (name.native() + L".trashinfo"));
  }
  // A folder directly in a root, registered for removal.
  fs::path folder(const fs::path& root, const wchar_t* name) {
    return fixtures.add(root / (L"MarsolinLeftoverT-" + std::wstring(name)));
  }
};

struct Row {
  const char* name;
  Worker worker;
  const char* whitelist;  // a file of the oracle, or "" for none
  std::function<Prepared(Env&)> setup;
};

std::string unreadable(const std::string& p) {
  return "无法读取用户白名单，已拒绝删除 " + p + ": 解析卸载残留白名单失败 …";
}
std::string out_of_roots(const std::string& p) { return "路径不在允许的目录内: " + p; }
std::string kept(const std::string& p) { return "路径受用户白名单保护: " + p; }
std::string not_recycled(const std::string& p) { return "未能移入回收站: " + p + "（可能有文件正被占用）"; }

// Wine refuses to remove a host symlink from Windows code: the handle it
// opens is the target's, which remove_link will not delete through.
std::string host_link_refused(const std::string& p) { return "删除失败 " + p + ": …(os error 4390)"; }

// "…" stands for any text (the system's wording of an error).
bool matches(const std::string& actual, const std::string& expected) {
  static const std::string ellipsis = "…";
  auto at = expected.find(ellipsis);
  if (at == std::string::npos) return actual == expected;
  std::string head = expected.substr(0, at), tail = expected.substr(at + ellipsis.size());
  return actual.size() >= head.size() + tail.size() && actual.starts_with(head) && actual.ends_with(tail);
}

// The link is still there and what it leads to is untouched.
void link_stays(const fs::path& link, const fs::path& file, const std::string& content) {
  EXPECT_TRUE(platform::is_link_path(link)) << text(link);
  EXPECT_EQ(marsolin::testing::read_text(file), content) << text(file);
}

const Row k_rows[] = {
    {"an empty request", Worker::remove, "", [](Env&) { return Prepared{}; }},
    {"an empty request with an unreadable whitelist", Worker::remove, "trailing.json", [](Env&) { return Prepared{}; }},
    {"an empty recycle request", Worker::recycle, "trailing.json", [](Env&) { return Prepared{}; }},
    {"a folder with no whitelist file", Worker::remove, "",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Plain");
       write_text(f / "a.txt", "abc");
       write_text(f / "sub" / "b.txt", "bbbbb");
       return Prepared{{text(f)}, {1, 8, {}, {}}, [f] { EXPECT_FALSE(platform::path_exists(f)); }};
     }},
    {"text after the whitelist's value", Worker::remove, "trailing.json",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Plain");
       write_text(f / "a.txt", "abc");
       return Prepared{
           {text(f)}, {0, 0, {{text(f), unreadable(text(f))}}, {}}, [f] { EXPECT_TRUE(platform::path_exists(f)); }};
     }},
    {"an entry without addedAt", Worker::remove, "no_added_at.json",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Plain");
       ::CreateDirectoryW(f.c_str(), nullptr);
       return Prepared{{text(f), text(f) + "\\x"},
                       {0, 0, {{text(f), unreadable(text(f))}, {text(f) + "\\x", unreadable(text(f) + "\\x")}}, {}}};
     }},
    {"a repeated key", Worker::remove, "repeated_key.json",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Plain");
       ::CreateDirectoryW(f.c_str(), nullptr);
       return Prepared{{text(f)}, {0, 0, {{text(f), unreadable(text(f))}}, {}}};
     }},
    {"whitelist spellings", Worker::remove, "good.json",
     [](Env& e) {
       auto k = e.folder(k_pd, L"Kept");
       write_text(k / "sub" / "keep.txt", "keep");
       auto bar = e.folder(k_pd, L"KeptBar");
       write_text(bar / "x.txt", "1234");
       std::string lower = "c:/programdata/marsolinleftovert-kept";
       return Prepared{{lower, text(k / "sub"), text(bar)},
                       {1, 4, {{lower, kept(lower)}, {text(k / "sub"), kept(text(k / "sub"))}}, {}},
                       [k] { EXPECT_TRUE(platform::path_exists(k / "sub" / "keep.txt")); }};
     }},
    {"the parent of a whitelisted folder", Worker::remove, "good.json",
     [](Env& e) {
       auto p = e.folder(k_pd, L"Parent");
       write_text(p / "Keep" / "x.txt", "x");
       return Prepared{{text(p)}, {0, 0, {{text(p), kept(text(p))}}, {}}, [p] {
                         EXPECT_TRUE(platform::path_exists(p / "Keep" / "x.txt"));
                       }};
     }},
    {"the 8.3 name of a whitelisted folder", Worker::remove, "good.json",
     [](Env& e) {
       auto k = e.folder(k_pd, L"Kept");
       write_text(k / "keep.txt", "keep");
       wchar_t buf[MAX_PATH];
       DWORD n = ::GetShortPathNameW(k.c_str(), buf, MAX_PATH);
       std::string short_name = n ? platform::to_utf8(std::wstring(buf, n)) : text(k);
       EXPECT_NE(short_name, text(k)) << "no 8.3 name to test";
       return Prepared{{short_name}, {0, 0, {{short_name, kept(short_name)}}, {}}, [k] {
                         EXPECT_TRUE(platform::path_exists(k / "keep.txt"));
                       }};
     }},
    {"depth below a root", Worker::remove, "",
     [](Env& e) {
       auto v = e.folder(k_pd, L"Vendor");
       auto other = e.folder(k_pd, L"Other");
       ::CreateDirectoryW(other.c_str(), nullptr);
       write_text(v / "Cache" / "c.bin", "c");
       write_text(v / "app.log", "1234567");
       std::string climb = text(v) + "\\..\\MarsolinLeftoverT-Other";
       std::string verbatim = "\\\\?\\" + text(v);
       // The scan lists no such file below a folder of a root.
       return Prepared{{text(v / "Cache"), text(v / "app.log"), climb, verbatim},
                       {0,
                        0,
                        {{text(v / "Cache"), out_of_roots(text(v / "Cache"))},
                         {text(v / "app.log"), out_of_roots(text(v / "app.log"))},
                         {climb, out_of_roots(climb)},
                         {verbatim, out_of_roots(verbatim)}},
                        {}},
                       [v, other] {
                         EXPECT_TRUE(platform::path_exists(v / "Cache" / "c.bin"));
                         EXPECT_TRUE(platform::path_exists(v / "app.log"));
                         EXPECT_TRUE(platform::path_exists(other));
                       }};
     }},
    {"folders holding executables", Worker::remove, "",
     [](Env& e) {
       auto twelve = e.folder(k_pd, L"Exe12");
       for (int i = 0; i < 12; ++i) {
         fs::path where = i % 3 == 0 ? twelve : i % 3 == 1 ? twelve / "bin" : twelve / "bin" / "x64";
         write_text(where / (L"tool" + std::to_wstring(i) + (i % 2 ? L".dll" : L".exe")), "MZ");
       }
       auto setup = e.folder(k_pd, L"Prepared");
       write_text(setup / "Prepared.EXE", "MZ");
       auto deep = e.folder(k_pd, L"Deep4");
       write_text(deep / "a" / "b" / "c" / "tool.exe", "MZMZ");
       write_text(deep / "readme.txt", "rr");
       std::string t = text(twelve), s = text(setup);
       return Prepared{{t, s, text(deep)},
                       {1,
                        6,
                        {{t, "文件夹包含 5 个可执行文件 (如 tool…"},
                         {s, "文件夹包含可执行文件 (如 Prepared.EXE)，已跳过，请使用深度清理手动确认"}},
                        {t, s}},
                       [twelve, setup, deep] {
                         EXPECT_TRUE(platform::path_exists(twelve));
                         EXPECT_TRUE(platform::path_exists(setup / "Prepared.EXE"));
                         EXPECT_FALSE(platform::path_exists(deep));
                       }};
     }},
    {"a loose file", Worker::remove, "",
     [](Env& e) {
       auto f = e.folder(local(), L"Loose.msi");
       write_text(f, "0123456789");
       return Prepared{{text(f)}, {1, 10, {}, {}}, [f] { EXPECT_FALSE(platform::path_exists(f)); }};
     }},
    {"a loose file recycled", Worker::recycle, "",
     [](Env& e) {
       auto f = e.folder(local(), L"LooseR.msi");
       write_text(f, "0123456789");
       e.in_trash(f.filename());
       return Prepared{{text(f)}, {1, 0, {}, {}}, [f] { EXPECT_FALSE(platform::path_exists(f)); }};
     }},
    {"a path sent twice", Worker::remove, "",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Twice");
       write_text(f / "x", "x");
       return Prepared{{text(f), text(f)}, {1, 1, {{text(f), "无法读取 " + text(f) + ": …"}}, {}}};
     }},
    {"a path sent twice to the bin", Worker::recycle, "",
     [](Env& e) {
       auto f = e.folder(k_pd, L"TwiceR");
       write_text(f / "x", "x");
       e.in_trash(f.filename());
       return Prepared{{text(f), text(f)}, {1, 1, {{text(f), "目录已不存在"}}, {}}};
     }},
    {"a link inside a folder, refused by Wine", Worker::remove, "",
     [](Env& e) {
       auto f = e.folder(k_pd, L"WithLink");
       write_text(f / "own.txt", "own");
       make_dir_link(e.outside, f / "link");
       fs::path outside = e.outside;
       // own.txt goes or stays by the order the folder lists in.
       return Prepared{{text(f)}, {0, 0, {{text(f), host_link_refused(text(f))}}, {}}, [f, outside] {
                         link_stays(f / "link", outside / "secret.txt", "secret!");
                       }};
     }},
    {"a link inside a folder sent to the bin", Worker::recycle, "",
     [](Env& e) {
       auto f = e.folder(local(), L"WithLinkR");
       e.in_trash(f.filename());
       write_text(f / "own.txt", "own");
       make_dir_link(e.outside, f / "link");
       fs::path outside = e.outside;
       return Prepared{{text(f)}, {1, 3, {}, {}}, [outside] {
                         EXPECT_EQ(marsolin::testing::read_text(outside / "secret.txt"), "secret!");
                       }};
     }},
    {"a link as the path, leading out of the roots", Worker::remove, "",
     [](Env& e) {
       auto f = e.folder(local(), L"LinkRoot");
       make_dir_link(e.outside, f);
       fs::path outside = e.outside;
       // Wine opens the link as its target, so the judge sees where it leads.
       return Prepared{{text(f)}, {0, 0, {{text(f), out_of_roots(text(f))}}, {}}, [f, outside] {
                         link_stays(f, outside / "secret.txt", "secret!");
                       }};
     }},
    {"a link among the parents", Worker::remove, "",
     [](Env& e) {
       auto f = e.folder(k_pd, L"ParentLink");
       make_dir_link(e.outside, f);
       std::string p = text(f / "secret.txt");
       fs::path outside = e.outside;
       return Prepared{{p}, {0, 0, {{p, out_of_roots(p)}}, {}}, [outside] {
                         EXPECT_EQ(marsolin::testing::read_text(outside / "secret.txt"), "secret!");
                       }};
     }},
    {"a link as the path to a folder with a program", Worker::recycle, "",
     [](Env& e) {
       write_text(e.outside / "bin" / "tool.exe", "MZ");
       auto f = e.folder(local(), L"LinkExe");
       e.in_trash(f.filename());
       make_dir_link(e.outside / "bin", f);
       fs::path outside = e.outside;
       // It leads out of the roots: refused before the bin or the program's check.
       return Prepared{{text(f)}, {0, 0, {{text(f), "路径不在可清理范围内"}}, {}}, [f, outside] {
                         link_stays(f, outside / "bin" / "tool.exe", "MZ");
                       }};
     }},
    {"a link as the path to a folder inside the roots", Worker::recycle, "",
     [](Env& e) {
       auto target = e.folder(local(), L"LinkTarget");
       write_text(target / "big.bin", std::string(100, 'b'));
       auto f = e.folder(local(), L"LinkInRoots");
       e.in_trash(f.filename());
       make_dir_link(target, f);
       fs::path bin = trash();
       // Never handed to the bin, which may resolve it, nor deleted for good.
       std::string why = "未能移入回收站: " + text(f) + "（这是一个链接，回收站可能移走它指向的内容）";
       return Prepared{{text(f)}, {0, 0, {{text(f), why}}, {}}, [f, target, bin] {
                         link_stays(f, target / "big.bin", std::string(100, 'b'));
                         EXPECT_FALSE(platform::path_exists(bin / "files" / f.filename()));
                       }};
     }},
    {"NUL and wildcards", Worker::remove, "",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Nul");
       write_text(f / "x", "x");
       std::string nul = text(f) + std::string(1, '\0') + "Documents";
       std::string star = text(k_pd) + "\\MarsolinLeftoverT-N*";
       return Prepared{{nul, star}, {0, 0, {{nul, out_of_roots(nul)}, {star, out_of_roots(star)}}, {}}, [f] {
                         EXPECT_TRUE(platform::path_exists(f / "x"));
                       }};
     }},
    {"NUL and wildcards recycled", Worker::recycle, "",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Nul");
       write_text(f / "x", "x");
       std::string nul = text(f) + std::string(1, '\0') + "Documents";
       std::string q = text(k_pd) + "\\MarsolinLeftoverT-Nu?";
       return Prepared{{nul, q}, {0, 0, {{nul, "路径不在可清理范围内"}, {q, "路径不在可清理范围内"}}, {}}, [f] {
                         EXPECT_TRUE(platform::path_exists(f / "x"));
                       }};
     }},
    {"a folder recycled", Worker::recycle, "",
     [](Env& e) {
       auto f = e.folder(local(), L"Recycle");
       write_text(f / "f.txt", "123456");
       fs::path bin = trash();
       e.in_trash(f.filename());
       return Prepared{{text(f)}, {1, 6, {}, {}}, [f, bin] {
                         EXPECT_FALSE(platform::path_exists(f));
                         EXPECT_EQ(marsolin::testing::read_text(bin / "files" / f.filename() / "f.txt"), "123456");
                         EXPECT_TRUE(platform::path_exists(bin / "info" / (f.filename().native() + L".trashinfo")));
                       }};
     }},
    {"a whitelisted folder sent to the bin", Worker::recycle, "good.json",
     [](Env& e) {
       auto k = e.folder(k_pd, L"Kept");
       write_text(k / "keep.txt", "keep");
       return Prepared{{text(k)}, {0, 0, {{text(k), kept(text(k))}}, {}}, [k] {
                         EXPECT_TRUE(platform::path_exists(k / "keep.txt"));
                       }};
     }},
    {"the bin with an unreadable whitelist", Worker::recycle, "repeated_key.json",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Plain");
       write_text(f / "a.txt", "abc");
       return Prepared{
           {text(f)}, {0, 0, {{text(f), unreadable(text(f))}}, {}}, [f] { EXPECT_TRUE(platform::path_exists(f)); }};
     }},
    {"a missing folder sent to the bin", Worker::recycle, "",
     [](Env& e) {
       auto f = e.folder(local(), L"Missing");
       return Prepared{{text(f)}, {0, 0, {{text(f), "目录已不存在"}}, {}}};
     }},
    {"a deeper folder sent to the bin", Worker::recycle, "",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Vendor");
       write_text(f / "Cache" / "c", "c");
       return Prepared{{text(f / "Cache")}, {0, 0, {{text(f / "Cache"), "路径不在可清理范围内"}}, {}}};
     }},
    {"a folder in use sent to the bin, a file inside held", Worker::recycle, "",
     [](Env& e) {
       auto f = e.folder(local(), L"InUse");
       e.in_trash(f.filename());
       for (const char* name : {"a.txt", "held.txt", "z.txt"}) write_text(f / name, name);
       e.holds.push_back(std::make_shared<LockedFile>(f / "held.txt"));
       // Wine refuses the move for a folder in use itself (a program's
       // working folder), not for a held file inside as Windows does.
       e.holds.push_back(std::make_shared<WorkingDirectory>(f));
       return Prepared{{text(f)}, {0, 0, {{text(f), not_recycled(text(f))}}, {}}, [&e, f] {
                         e.holds.clear();
                         for (const char* name : {"a.txt", "held.txt", "z.txt"}) {
                           EXPECT_EQ(marsolin::testing::read_text(f / name), name);
                         }
                       }};
     }},
    {"the bin refuses", Worker::bin_refuses, "good.json",
     [](Env& e) {
       auto f = e.folder(k_pd, L"Refused");
       write_text(f / "a", "12345");
       auto x = e.folder(k_pd, L"RefusedExe");
       write_text(x / "a.dll", "MZ");
       std::string t = text(x);
       // Nothing falls back to the permanent delete.
       return Prepared{{text(f), t}, {0, 0, {{text(f), not_recycled(text(f))}, {t, not_recycled(t)}}, {}}, [f, x] {
                         EXPECT_EQ(marsolin::testing::read_text(f / "a"), "12345");
                         EXPECT_TRUE(platform::path_exists(x / "a.dll"));
                       }};
     }},
    {"the bin cannot take it", Worker::bin_cannot_take, "",
     [](Env& e) {
       auto f = e.folder(local(), L"TooLarge");
       write_text(f / "a", "123");
       std::string why = "未能移入回收站: " + text(f) + "（回收站放不下它，或这个盘没有回收站）";
       return Prepared{
           {text(f)}, {0, 0, {{text(f), why}}, {}}, [f] { EXPECT_EQ(marsolin::testing::read_text(f / "a"), "123"); }};
     }},
};

TEST(LeftoverRemoval, EveryCaseOfTheTable) {
  for (const auto& row : k_rows) {
    SCOPED_TRACE(row.name);
    Env env;
    if (*row.whitelist) {
      auto bytes = platform::read_file(testing::k_shared / "whitelists" / row.whitelist);
      ASSERT_TRUE(bytes) << "run through run.sh: the oracle writes the whitelists";
      ASSERT_TRUE(platform::write_file(env.data / "leftover_whitelist.json", *bytes));
    }
    cleaner::CleanerServices services;
    fs::path data = env.data.path();
    services.data_dir = [data]() -> Result<fs::path> { return data; };
    Prepared s = row.setup(env);

    FakeBin refusing({platform::RecycleVerdict::refused, 0x78}), full({platform::RecycleVerdict::bin_cannot_take});
    LeftoverDeleteResult r;
    switch (row.worker) {
      case Worker::remove: r = delete_leftover_paths(services, s.paths); break;
      case Worker::recycle: r = recycle_leftover_paths(services, s.paths, platform::real_recycler()); break;
      case Worker::bin_refuses: r = recycle_leftover_paths(services, s.paths, refusing); break;
      case Worker::bin_cannot_take: r = recycle_leftover_paths(services, s.paths, full); break;
    }
    ASSERT_EQ(r.failed_paths.size(), r.errors.size());
    EXPECT_EQ(r.deleted_count + r.failed_paths.size(), s.paths.size());
    EXPECT_EQ(r.deleted_count, s.expected.count);
    EXPECT_EQ(r.deleted_size, s.expected.size);
    // A mismatch here still lets the later rows run.
    EXPECT_EQ(r.failed_paths.size(), s.expected.failed.size());
    for (std::size_t i = 0; i < std::min(r.failed_paths.size(), s.expected.failed.size()); ++i) {
      EXPECT_EQ(r.failed_paths[i], s.expected.failed[i].path);
      EXPECT_TRUE(matches(r.errors[i], s.expected.failed[i].error)) << r.errors[i];
    }
    EXPECT_EQ(r.skipped_executables, s.expected.skipped);
    s.after();
    // The bin's double never saw a whitelisted or doubtful path.
    for (const auto& call : refusing.calls) EXPECT_EQ(call.find_first_of(std::wstring(L"*?\0", 3)), std::wstring::npos);
    if (std::string(row.name) == "folders holding executables") testing::write_answer("delete_result.json", Json(r));
  }
}

// Between the judge and the bin a folder is swapped for a link to another
// folder: the shell is never handed it, and what the link leads to stays.
// A folder left as it was judged reaches the shell by its checked place.
TEST(LeftoverRemoval, AFolderSwappedForALinkBeforeTheBinRecyclesNothingElse) {
  Env env;
  cleaner::CleanerServices services;
  fs::path data = env.data.path();
  services.data_dir = [data]() -> Result<fs::path> { return data; };
  auto swapped_folder = env.folder(local(), L"Swapped");
  write_text(swapped_folder / "mine.txt", "mine");
  const fs::path away = env.fixtures.add(swapped_folder.native() + L".away");
  auto plain = env.folder(local(), L"Unswapped");
  write_text(plain / "b.txt", "b");
  bool swapped = false;
  services.between_walk_steps = [&](const fs::path& entry) {
    if (swapped || entry.filename() != swapped_folder.filename()) return;
    swapped = ::MoveFileW(swapped_folder.c_str(), away.c_str()) != 0;
    if (swapped) make_dir_link(env.outside, swapped_folder);
  };
  FakeBin bin({platform::RecycleVerdict::refused, 0x78});
  auto r = recycle_leftover_paths(services, {text(swapped_folder), text(plain)}, bin);
  ASSERT_TRUE(swapped);
  ASSERT_EQ(bin.calls.size(), 1u);
  EXPECT_EQ(platform::path_compare_form(platform::to_utf8(bin.calls[0])), platform::path_compare_form(text(plain)));
  ASSERT_EQ(r.failed_paths, (std::vector<std::string>{text(swapped_folder), text(plain)}));
  EXPECT_EQ(r.errors[0], "未能移入回收站: " + text(swapped_folder) + "（它已不在检查时的位置，可能被换成了链接）");
  EXPECT_EQ(marsolin::testing::read_text(env.outside / "secret.txt"), "secret!");
  EXPECT_EQ(marsolin::testing::read_text(away / "mine.txt"), "mine");
}

TEST(LeftoverRemoval, WithoutADataDirectoryNothingIsTouched) {
  testing::RootFixtures fixtures;
  auto f = fixtures.add(k_pd / L"MarsolinLeftoverT-NoData");
  write_text(f / "x", "x");
  cleaner::CleanerServices none;
  for (auto r :
       {delete_leftover_paths(none, {text(f)}), recycle_leftover_paths(none, {text(f)}, platform::real_recycler())}) {
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(r.errors[0].starts_with("无法读取用户白名单，已拒绝删除 " + text(f) + ": ")) << r.errors[0];
  }
  EXPECT_TRUE(platform::path_exists(f / "x"));
}

TEST(LeftoverRemoval, RefusalMessagesPairWithTheirPaths) {
  EXPECT_EQ(whitelist_refusal_messages({"a", "b"}, "e"),
            (std::vector<std::string>{"无法读取用户白名单，已拒绝删除 a: e", "无法读取用户白名单，已拒绝删除 b: e"}));
  EXPECT_TRUE(whitelist_refusal_messages({}, "e").empty());
}

}  // namespace
}  // namespace marsolin::scanner::leftovers
