// Deletes that nothing the user can write may steer, asked through the
// command table as the page asks: a folder swapped for a link while the
// delete walks, and a file in use below the user's own folders, which is
// never handed to SYSTEM to delete at the next start.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "child_process.h"
#include "cleaner/delete_engine.h"
#include "ipc/app_handle.h"
#include "ipc/dispatcher.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/walk.h"
#include "scanner/junk/deep_junk_services.h"
#include "scratch.h"

namespace marsolin::cleaner {
namespace {

using testing::on_disk;
using testing::utf8;

class Handle final : public ipc::AppHandle {
 public:
  explicit Handle(ipc::Services services) : AppHandle(std::move(services)) {}
  void emit(std::string_view, const Json&) override {}
};

ipc::Reply call(const std::string& name, Json args, ipc::Services services) {
  auto promise = std::make_shared<std::promise<ipc::Reply>>();
  auto future = promise->get_future();
  ipc::Invocation inv{name, std::move(args), std::make_shared<Handle>(std::move(services)),
                      [promise](ipc::Reply r) { promise->set_value(std::move(r)); }};
  EXPECT_TRUE(ipc::command_dispatcher(std::move(inv))) << name;
  if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return ipc::Reply::reject("<no answer>");
  return future.get();
}

struct Row {
  std::string label;
  std::string command;
  std::function<Json(const std::string& path)> args;
  // How many of the answer's paths went.
  std::function<std::size_t(const Json& answer)> removed;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.label; }

std::size_t counted(const Json& answer, const char* field) { return answer[field].get<std::size_t>(); }

std::vector<Row> delete_commands() {
  return {
      {"guarded", "delete_files",
       [](const std::string& p) {
         return Json{{"request", {{"paths", {p}}}}};
       },
       [](const Json& a) { return counted(a, "success_count"); }},
      {"enhanced", "enhanced_delete_files",
       [](const std::string& p) {
         return Json{{"paths", {p}}};
       },
       [](const Json& a) { return counted(a, "success_count"); }},
      // A folder directly in a leftover root, with program files allowed:
      // the leftover check lets it through.
      {"leftover", "delete_leftovers_permanent",
       [](const std::string& p) {
         return Json{{"paths", {p}}, {"allowExecutables", true}};
       },
       [](const Json& a) { return counted(a, "success_count"); }},
      {"leftover_folders", "delete_leftover_folders",
       [](const std::string& p) {
         return Json{{"paths", {p}}};
       },
       [](const Json& a) { return counted(a, "deleted_count"); }},
      // Empties the box: the box stays, what is in it goes.
      {"cleanup", "cleanup_directory_contents",
       [](const std::string& p) {
         return Json{{"path", p}};
       },
       [](const Json& a) { return counted(a, "deleted_count"); }},
      {"shred", "shred_paths",
       [](const std::string& p) {
         return Json{{"paths", {p}}};
       },
       [](const Json& a) {
         return static_cast<std::size_t>(
             std::count_if(a.begin(), a.end(), [](const Json& r) { return r["success"].get<bool>(); }));
       }},
  };
}

// Services whose junk rules and whitelist admit everything under `root`.
ipc::Services services_for(const std::filesystem::path& root, const std::filesystem::path& data) {
  ipc::Services services;
  services.cleaner.deep_junk =
      scanner::junk::make_deep_junk_services(std::vector<scanner::junk::QuickJunkRoot>{{utf8(root), {"*"}}});
  services.cleaner.data_dir = [data]() -> Result<std::filesystem::path> { return data; };
  // The leftover scan's roots: the folder holding the box is one of them.
  auto local = [root]() -> Result<std::filesystem::path> { return root; };
  services.leftovers.local_app_data = local;
  services.leftovers.roaming_app_data = local;
  services.leftovers.program_data = root;
  services.leftovers.registered_programs = [] { return std::vector<scanner::leftovers::RegisteredValues>{}; };
  return services;
}

// with_fixtures.sh answers a request file in this folder by moving the
// row's box\a away and putting a host symlink to the row's "outside" in its
// place; Windows code cannot make a link under Wine.
const std::filesystem::path k_swap_root = testing::k_links_root / L"swap";

bool ask_for_swap(const std::string& row) {
  auto request = k_swap_root / L"request";
  if (!testing::write_bytes(k_swap_root / L"request.tmp", row)) return false;
  if (!::MoveFileExW((k_swap_root / L"request.tmp").c_str(), request.c_str(), 0)) return false;
  auto done = k_swap_root / L"done";
  bool answered = testing::wait_until([&] { return on_disk(done); });
  ::DeleteFileW(done.c_str());
  return answered;
}

class SwappedMidWalk : public ::testing::TestWithParam<Row> {};

TEST_P(SwappedMidWalk, RemovesNothingOutsideTheJudgedRoot) {
  const Row& row = GetParam();
  auto dir = k_swap_root / platform::to_wide(row.label);
  auto box = dir / L"box";
  ASSERT_TRUE(testing::write_bytes(box / L"a" / L"b" / L"c.tmp", "inside"));
  ASSERT_TRUE(testing::write_bytes(box / L"a" / L"d.tmp", "inside"));
  auto keep = dir / L"outside" / L"keep.tmp";
  auto keep_deep = dir / L"outside" / L"deep" / L"keep2.tmp";
  ASSERT_TRUE(testing::write_bytes(keep, "outside"));
  ASSERT_TRUE(testing::write_bytes(keep_deep, "outside"));
  testing::Scratch data(L"swap-data");

  auto services = services_for(dir, data.dir());
  bool swapped = false;
  services.cleaner.between_walk_steps = [&](const std::filesystem::path& entry) {
    if (!swapped && entry.filename() == L"a" && entry.parent_path().filename() == L"box") {
      swapped = ask_for_swap(row.label) && on_disk(box / L"a.away" / L"b" / L"c.tmp");
    }
  };
  auto r = call(row.command, row.args(utf8(box)), std::move(services));
  ASSERT_TRUE(r.ok) << r.value.dump();
  ASSERT_TRUE(swapped) << "the walk never reached box\\a, or the swap did not happen";

  // Neither deleted nor overwritten.
  EXPECT_EQ(testing::read_bytes(keep), "outside") << r.value.dump();
  EXPECT_EQ(testing::read_bytes(keep_deep), "outside") << r.value.dump();
  EXPECT_EQ(row.removed(r.value), 0u) << r.value.dump();
}

INSTANTIATE_TEST_SUITE_P(EveryDeleteCommand, SwappedMidWalk, ::testing::ValuesIn(delete_commands()),
                         [](const auto& info) { return info.param.label; });

bool read_only(const std::filesystem::path& p) {
  DWORD a = ::GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// The permanent delete's retry clears protection attributes through the
// same held walk: a folder swapped for a link leaves everything outside as
// it was.
TEST(SwappedMidWalk, ClearingProtectionChangesNothingOutside) {
  auto dir = k_swap_root / L"clear";
  auto box = dir / L"box";
  auto inside = box / L"a" / L"c.tmp";
  auto keep = dir / L"outside" / L"keep.tmp";
  ASSERT_TRUE(testing::write_bytes(inside, "inside"));
  ASSERT_TRUE(testing::write_bytes(keep, "outside"));
  ASSERT_TRUE(::SetFileAttributesW(keep.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::SetFileAttributesW(inside.c_str(), FILE_ATTRIBUTE_READONLY));

  bool swapped = false;
  platform::RemovalOptions options;
  options.judged_root = box;
  options.between_steps = [&](const std::filesystem::path& entry) {
    if (!swapped && entry.filename() == L"a") swapped = ask_for_swap("clear") && on_disk(box / L"a.away" / L"c.tmp");
  };
  auto failure = platform::clear_tree_protection(box, options);
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, platform::k_left_the_root) << failure->text;
  EXPECT_TRUE(read_only(keep));
  ::SetFileAttributesW(keep.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::SetFileAttributesW((box / L"a.away" / L"c.tmp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A link is removed in its folder, and only when that folder is where the
// judge found it.
TEST(SwappedMidWalk, ALinkWhoseFolderIsNotWhereItWasJudgedStays) {
  auto dir = k_swap_root / L"unlink";
  ASSERT_TRUE(testing::write_bytes(dir / L"box" / L"a" / L"c.tmp", "inside"));
  ASSERT_TRUE(testing::write_bytes(dir / L"outside" / L"keep.tmp", "outside"));
  ASSERT_TRUE(ask_for_swap("unlink"));
  auto link = dir / L"box" / L"a";
  ASSERT_TRUE(platform::is_link_path(link));

  platform::RemovalOptions elsewhere;
  elsewhere.judged_root = dir / L"other" / L"a";
  auto failure = platform::remove_link(link, elsewhere);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, platform::k_left_the_root) << failure->text;
  EXPECT_TRUE(platform::is_link_path(link));
  EXPECT_EQ(testing::read_bytes(dir / L"outside" / L"keep.tmp"), "outside");
}

// Wine's folders carry the owner and access list it derives from the host's
// file modes: the profile is the user's, so the real reading refuses here.
TEST(BootTimeDelete, AHeldFileBelowLocalAppDataIsNotMarkedWhenElevated) {
  auto local = platform::local_app_data();
  ASSERT_TRUE(local) << local.error();
  testing::Scratch s(L"held-local", *local / L"Temp");
  auto guarded_file = s.file(L"guarded.tmp", "held");
  auto enhanced_file = s.file(L"enhanced.tmp", "held");
  testing::Held h1(guarded_file), h2(enhanced_file);
  ASSERT_TRUE(h1.ready());
  ASSERT_TRUE(h2.ready());
  testing::Scratch data(L"held-data");

  auto guarded =
      call("delete_files", {{"request", {{"paths", {utf8(guarded_file)}}}}}, services_for(s.dir(), data.dir()));
  ASSERT_TRUE(guarded.ok) << guarded.value.dump();
  EXPECT_EQ(guarded.value["reboot_pending_count"], 0) << guarded.value.dump();
  EXPECT_FALSE(guarded.value["needs_reboot"]);
  ASSERT_EQ(guarded.value["failed_files"].size(), 1u);
  EXPECT_TRUE(guarded.value["failed_files"][0]["reason"].get<std::string>().starts_with(k_in_use_kept))
      << guarded.value.dump();

  auto enhanced = call("enhanced_delete_files", {{"paths", {utf8(enhanced_file)}}}, services_for(s.dir(), data.dir()));
  ASSERT_TRUE(enhanced.ok) << enhanced.value.dump();
  EXPECT_EQ(enhanced.value["reboot_pending_count"], 0) << enhanced.value.dump();
  EXPECT_EQ(enhanced.value["file_results"][0]["failure_reason"], "FileLocked") << enhanced.value.dump();
  EXPECT_FALSE(enhanced.value["file_results"][0]["marked_for_reboot"]);

  for (const auto& f : {guarded_file, enhanced_file}) {
    EXPECT_TRUE(on_disk(f)) << utf8(f);
    EXPECT_FALSE(testing::marked_for_reboot(f)) << utf8(f);
  }
}

}  // namespace
}  // namespace marsolin::cleaner
