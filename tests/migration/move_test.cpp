// Moving a folder behind a junction and back: real moves under Wine (whose
// missing junctions send every move back), the link double through the
// command table, held and changed files, hostile paths and running programs.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <thread>
#include <mutex>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "../ipc/call.h"
#include "kept_digests.h"
#include "link_double.h"
#include "sleeper.h"
#include "migration/custom_folders.h"
#include "migration/folder_move.h"
#include "migration/protected_sources.h"
#include "migration/migration_records.h"
#include "migration/move_journal.h"
#include "platform/content_digest.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/kept_facts.h"
#include "platform/long_path.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/services_app.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/stand_in.h"
#include "installed_apps/reg_fixture.h"

namespace marsolin::migration {
namespace {

namespace fs = std::filesystem;
using ipc::testing::call;
using ipc::testing::error_of;
using marsolin::testing::FixtureDir;
using marsolin::testing::write_text;
using testing::LinkDouble;

// What Windows code sees of a tree: kinds, sizes, the three attributes and the bytes.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    std::string rel = platform::to_utf8(e.relative);
    if (e.is_link()) {
      out[rel] = "link";
    } else if (e.is_dir()) {
      out[rel] = "dir";
    } else {
      auto bytes = platform::read_file(e.fs_path());
      out[rel] = std::to_string(e.attributes &
                                (platform::k_attr_readonly | platform::k_attr_hidden | platform::k_attr_system)) +
                 ":" + (bytes ? *bytes : "<unreadable>");
    }
    return platform::WalkStep::enter;
  };
  (void)platform::walk(root, v);
  return out;
}

// The items a move's journal lists for a tree it copied: every folder, and
// every file with the digest of its data, of the kind this version takes
// or of the one older versions took.
std::vector<JournalItem> journal_items_of(const fs::path& root, platform::DigestKind kind) {
  std::vector<JournalItem> out;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (e.is_dir()) {
      out.push_back({platform::to_utf8(e.relative), true, 0, {}});
    } else {
      out.push_back(
          {platform::to_utf8(e.relative), false, e.size, platform::data_digest_of_file(e.fs_path(), kind).value()});
    }
    return platform::WalkStep::enter;
  };
  (void)platform::walk(root, v);
  return out;
}

// What Linux sees: find's listing and sha256sum of every file.
std::string host_view(const fs::path& root, const fs::path& scratch) {
  std::string r = marsolin::testing::unix_path_of(root), o = marsolin::testing::unix_path_of(scratch / L"view.txt");
  int code = marsolin::testing::run_host_program(
      "/bin/sh", {"-c",
                  "cd \"$1\" && { find . -printf '%y %p %s\\n' | LC_ALL=C sort; find . -type f -exec sha256sum {} + | "
                  "LC_ALL=C sort; } > \"$2\"",
                  "sh", r, o});
  EXPECT_EQ(code, 0);
  std::string view = marsolin::testing::read_text(scratch / L"view.txt");
  ::DeleteFileW(platform::long_path_of(scratch / L"view.txt").c_str());
  return view;
}

void set_attributes(const fs::path& p, DWORD add) {
  std::wstring at = platform::long_path_of(p);
  ASSERT_TRUE(::SetFileAttributesW(at.c_str(), ::GetFileAttributesW(at.c_str()) | add));
}

// Folders and files of every kind a user keeps, a path over 260 characters among them.
void fill_tree(const fs::path& root) {
  write_text(root / L"plain.txt", "plain");
  write_text(root / L"hidden.txt", "hidden");
  write_text(root / L"readonly.txt", "readonly");
  write_text(root / L"system.txt", "system");
  write_text(root / L"中文目录" / L"文件.txt", "汉字");
  write_text(root / L"emoji 😀.txt", "emoji");
  write_text(root / L"a & b %PATH% ^c.txt", "cmd");
  ASSERT_TRUE(platform::make_dirs(root / L"empty folder"));
  fs::path deep = root / L"deep";
  for (int i = 0; i < 6; ++i) deep /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
  ASSERT_GT(deep.native().size(), 260u);
  write_text(deep / L"far.txt", "far away");
  set_attributes(root / L"hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  set_attributes(root / L"readonly.txt", FILE_ATTRIBUTE_READONLY);
  set_attributes(root / L"system.txt", FILE_ATTRIBUTE_SYSTEM);
}

std::string text(const fs::path& p) { return platform::to_utf8(p.native()); }

bool absent(const fs::path& p) { return ::GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES; }

class Moves : public ::testing::Test {
 protected:
  Moves() {
    links_ = std::make_shared<LinkDouble>();
    auto services = test_support::services_with(facts_);
    services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture_.data(), [](data_dir::DataDirectory*) {});
    services.links = links_;
    app_ = std::make_shared<test_support::ServicesApp>(services);
    services.links = nullptr;
    native_app_ = std::make_shared<test_support::ServicesApp>(services);
    source_ = dir_ / L"Tool";
    target_ = dir_ / L"other drive" / L"Tool";
  }
  // The user adds the folder to the plan, so a move may take it.
  void offer(const fs::path& source) {
    CustomFolders folders(fixture_.data().current());
    auto list = folders.load().value();
    list.push_back(CustomFolder{"custom_" + std::to_string(list.size()), "x", text(source)});
    ASSERT_TRUE(folders.save(list));
  }
  ipc::testing::Answer move(const fs::path& source, const fs::path& target, bool native = false) {
    offer(source);
    return call(ipc::command_table(), "migrate_directory", Json{{"source", text(source)}, {"target", text(target)}},
                native ? native_app_ : app_);
  }
  ipc::testing::Answer restore(const std::string& id) {
    return call(ipc::command_table(), "restore_migration", Json{{"id", id}}, app_);
  }
  std::vector<MigrationRecord> records() { return MigrationRecords(fixture_.data().current()).load().value(); }
  MoveServices engine_services() {
    MoveServices s;
    s.data_dir = fixture_.data().current();
    s.links = links_.get();
    s.places = cleaner::read_protected_places(cleaner::CleanerServices{});
    return s;
  }

  FixtureDir dir_{"move"};
  marsolin::testing::AppFixture fixture_{marsolin::testing::Distribution::portable_manifest, "move-app"};
  test_support::FakeFacts facts_;
  std::shared_ptr<LinkDouble> links_;
  std::shared_ptr<ipc::AppHandle> app_, native_app_;
  fs::path source_, target_;
};

TEST_F(Moves, ARealMoveUnderWineComesBackWholeWhenNoJunctionCanBeMade) {
  fill_tree(source_);
  auto before = tree_of(source_);
  auto host_before = host_view(source_, dir_.path());
  auto answer = move(source_, target_, true);
  ASSERT_TRUE(answer.reply);
  ASSERT_FALSE(answer.reply->ok);
  EXPECT_TRUE(error_of(answer).starts_with("创建目录联接失败，数据已搬回原位：")) << error_of(answer);
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_EQ(tree_of(source_), before);
  EXPECT_EQ(host_view(source_, dir_.path()), host_before);
}

TEST_F(Moves, MoveListAndRestoreThroughTheTable) {
  fill_tree(source_);
  auto before = tree_of(source_);
  auto moved = move(source_, target_);
  ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
  EXPECT_EQ(moved.reply->value["target"], text(target_));
  EXPECT_EQ(moved.reply->value["junction_created"], true);
  EXPECT_EQ(tree_of(target_), before);
  EXPECT_TRUE(platform::is_link_path(source_));
  auto listed = call(ipc::command_table(), "list_migration_records", Json::object(), app_);
  ASSERT_TRUE(listed.reply && listed.reply->ok);
  ASSERT_EQ(listed.reply->value.size(), 1u);
  EXPECT_EQ(listed.reply->value[0]["source"], text(source_));
  EXPECT_EQ(listed.reply->value[0]["kind"], "data");
  EXPECT_EQ(listed.reply->value[0]["name"], "Tool");
  EXPECT_EQ(listed.reply->value[0]["size"], moved.reply->value["moved_bytes"]);

  auto restored = restore(listed.reply->value[0]["id"].get<std::string>());
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
  EXPECT_TRUE(restored.reply->value["cleanup_warning"].is_null());
  EXPECT_EQ(restored.reply->value["restored_bytes"], moved.reply->value["moved_bytes"]);
  EXPECT_FALSE(platform::is_link_path(source_));
  EXPECT_EQ(tree_of(source_), before);
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_TRUE(records().empty());
  auto again = restore("no-such-id");
  EXPECT_EQ(error_of(again), "找不到这条迁移记录，可能已被删除");
}

// What Linux sees of the attributes and times Wine keeps: the DOS attributes
// Wine stores beside each entry and its modification time (in the 100 ns
// steps Windows keeps), by relative path.
std::string kept_view(const fs::path& root, const fs::path& scratch) {
  static const char* script = R"(
import os, sys
root, out = sys.argv[1], sys.argv[2]
lines = []
for base, dirs, files in os.walk(root):
    for name in dirs + files:
        p = os.path.join(base, name)
        try:
            attrib = os.getxattr(p, 'user.DOSATTRIB').decode()
        except OSError:
            attrib = '-'
        lines.append('%s %s %d' % (os.path.relpath(p, root), attrib, os.lstat(p).st_mtime_ns // 100))
top = os.getxattr(root, 'user.DOSATTRIB').decode() if 'user.DOSATTRIB' in os.listxattr(root) else '-'
lines.append('. %s %d' % (top, os.lstat(root).st_mtime_ns // 100))
open(out, 'w').write('\n'.join(sorted(lines)))
)";
  std::string r = marsolin::testing::unix_path_of(root), o = marsolin::testing::unix_path_of(scratch / L"kept.txt");
  EXPECT_EQ(marsolin::testing::run_host_program("/usr/bin/python3", {"-c", script, r, o}), 0);
  std::string view = marsolin::testing::read_text(scratch / L"kept.txt");
  ::DeleteFileW(platform::long_path_of(scratch / L"kept.txt").c_str());
  return view;
}

void set_times(const fs::path& p, std::uint64_t creation, std::uint64_t write) {
  HANDLE h = ::CreateFileW(platform::long_path_of(p).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME c{static_cast<DWORD>(creation), static_cast<DWORD>(creation >> 32)};
  FILETIME w{static_cast<DWORD>(write), static_cast<DWORD>(write >> 32)};
  EXPECT_TRUE(::SetFileTime(h, &c, nullptr, &w));
  ::CloseHandle(h);
}

// A folder the shell shows with its own name and icon (hidden and system,
// holding a hidden system desktop.ini), a read-only file and entries with
// old times, the moved folder itself a system one: the move and the restore
// keep each attribute and time, as Windows code reads them and as Linux
// sees what Wine stored.
TEST_F(Moves, AMovedFolderKeepsItsAttributesAndTimes) {
  constexpr std::uint64_t k_2015 = 130645440000000000ull, k_2016 = 131000000000000000ull;
  write_text(source_ / L"Custom" / L"desktop.ini", "[.ShellClassInfo]\r\nLocalizedResourceName=我的工具\r\n");
  write_text(source_ / L"Custom" / L"inner.txt", "inner");
  write_text(source_ / L"readonly.txt", "readonly");
  write_text(source_ / L"Old" / L"dated.txt", "dated");
  set_times(source_ / L"Old" / L"dated.txt", k_2015, k_2016);
  set_times(source_ / L"Old", k_2015, k_2015);
  set_times(source_ / L"Custom" / L"inner.txt", k_2015, k_2016);
  set_attributes(source_ / L"Custom" / L"desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  set_attributes(source_ / L"readonly.txt", FILE_ATTRIBUTE_READONLY);
  set_times(source_ / L"Custom", k_2016, k_2016);
  set_attributes(source_ / L"Custom", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  set_times(source_, k_2015, k_2016);
  set_attributes(source_, FILE_ATTRIBUTE_SYSTEM);

  auto facts_below = [](const fs::path& root) {
    std::map<std::string, platform::KeptFacts> out;
    out["."] = platform::read_kept_facts(root).value();
    platform::WalkVisitor v;
    v.entry = [&](const platform::WalkEntry& e) {
      out[platform::to_utf8(e.relative)] = platform::read_kept_facts(e.fs_path()).value();
      return platform::WalkStep::enter;
    };
    (void)platform::walk(root, v);
    return out;
  };
  const auto facts_before = facts_below(source_);
  ASSERT_EQ(facts_before.at("Custom").attributes & 0x6u, 0x6u);
  ASSERT_EQ(facts_before.at("Old\\dated.txt").last_write_time, k_2016);
  const std::string view_before = kept_view(source_, dir_.path());
  ASSERT_NE(view_before.find("Custom 0x6 "), std::string::npos) << view_before;

  auto moved = move(source_, target_);
  ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
  EXPECT_EQ(facts_below(target_), facts_before);
  EXPECT_EQ(kept_view(target_, dir_.path()), view_before);

  auto restored = restore(records().at(0).id);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
  EXPECT_EQ(facts_below(source_), facts_before);
  EXPECT_EQ(kept_view(source_, dir_.path()), view_before);
}

// Entries set on a file and a folder themselves, with their protection and
// owner, come along with the move and back with the restore. Wine keeps no
// list of its own: it shows the mode bits as entries and turns entries set
// into mode bits, so Linux's modes are compared too.
TEST_F(Moves, AMovedFolderKeepsItsOwnPermissions) {
  write_text(source_ / L"open" / L"shared.txt", "shared");
  write_text(source_ / L"plain.txt", "plain");
  for (const fs::path& p : {source_ / L"open" / L"shared.txt", source_ / L"open"}) {
    auto security = platform::read_explicit_security(p).value();
    security.dacl = "D:P(A;;FA;;;WD)";
    ASSERT_TRUE(platform::apply_explicit_security(p, security));
  }
  auto security_below = [](const fs::path& root) {
    std::map<std::string, std::string> out;
    platform::WalkVisitor v;
    v.entry = [&](const platform::WalkEntry& e) {
      auto s = platform::read_explicit_security(e.fs_path()).value();
      out[platform::to_utf8(e.relative)] = s.owner + " " + s.dacl;
      return platform::WalkStep::enter;
    };
    (void)platform::walk(root, v);
    return out;
  };
  auto modes = [&](const fs::path& root) {
    std::string r = marsolin::testing::unix_path_of(root), o = marsolin::testing::unix_path_of(dir_ / L"modes.txt");
    EXPECT_EQ(marsolin::testing::run_host_program(
                  "/bin/sh", {"-c", "cd \"$1\" && find . -printf '%p %m\\n' | LC_ALL=C sort > \"$2\"", "sh", r, o}),
              0);
    std::string view = marsolin::testing::read_text(dir_ / L"modes.txt");
    ::DeleteFileW(platform::long_path_of(dir_ / L"modes.txt").c_str());
    return view;
  };
  const auto before = security_below(source_);
  ASSERT_NE(before.at("open\\shared.txt"), before.at("plain.txt"));
  const std::string modes_before = modes(source_);

  auto moved = move(source_, target_);
  ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
  EXPECT_EQ(security_below(target_), before);
  EXPECT_EQ(modes(target_), modes_before);

  auto restored = restore(records().at(0).id);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
  EXPECT_EQ(security_below(source_), before);
  EXPECT_EQ(modes(source_), modes_before);
}

// A volume that cannot hold named streams or permissions (FAT32, exFAT) is
// refused before anything moves, naming the first entry that would lose
// them; so is a restore onto one. The volumes' answers and the streams the
// check sees come from seams: Wine makes no stream and mounts no FAT image.
TEST_F(Moves, AVolumeThatCannotHoldStreamsOrPermissionsIsRefusedFirst) {
  write_text(source_ / L"a.txt", "a");
  write_text(source_ / L"sub" / L"tagged.txt", "tagged");
  ASSERT_TRUE(platform::make_dirs(target_.parent_path()));  // the other volume's root
  fs::path tagged = source_ / L"sub" / L"tagged.txt";
  auto shared = platform::read_explicit_security(tagged).value();
  shared.dacl = "D:P(A;;FA;;;WD)";
  ASSERT_TRUE(platform::apply_explicit_security(tagged, shared));
  const auto before = tree_of(source_);
  const std::string other_drive = platform::path_compare_form(text(dir_ / L"other drive"));
  platform::VolumeHolds here{true, true, "NTFS"}, there{false, true, "FAT32"};
  auto services = engine_services();
  services.volume_holds = [&](const fs::path& p) -> Result<platform::VolumeHolds> {
    return platform::path_compare_form(text(p)).starts_with(other_drive) ? there : here;
  };
  services.stream_names = [&](const fs::path& p) -> Result<std::vector<std::wstring>> {
    if (p == tagged) return std::vector<std::wstring>{L"Zone.Identifier"};
    return std::vector<std::wstring>{};
  };

  auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(),
            "目标位置的文件系统（FAT32）无法保存命名数据流，迁移过去会丢失，原目录未改动：" + text(tagged));
  EXPECT_EQ(tree_of(source_), before);
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_TRUE(records().empty());

  // Entries set on the entry itself (Wine shows its mode bits so, on every
  // entry) would be dropped by a volume without permissions.
  there = {true, false, "FAT32"};
  auto own = [](const fs::path& p) { return platform::read_explicit_security(p).value().own_entries; };
  ASSERT_TRUE(own(source_) || own(tagged));
  moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "目标位置的文件系统（FAT32）无法保存权限设置，迁移过去会丢失，原目录未改动：" +
                               text(own(source_) ? source_ : tagged));
  EXPECT_EQ(tree_of(source_), before);
  EXPECT_FALSE(platform::path_exists(target_));

  // Moved to a volume that holds both, then the way back leads to one that cannot.
  there = here;
  ASSERT_TRUE(migrate_directory(text(source_), text(target_), std::nullopt, services));
  const std::string id = records().at(0).id;
  const auto moved_tree = tree_of(target_);
  here = {false, true, "exFAT"};
  tagged = target_ / L"sub" / L"tagged.txt";
  auto restored = restore_migration(id, services);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(),
            "原路径所在的文件系统（exFAT）无法保存命名数据流，搬回会丢失，已停止恢复：" + text(tagged));
  EXPECT_TRUE(platform::is_link_path(source_));
  EXPECT_EQ(tree_of(target_), moved_tree);
  EXPECT_EQ(records().size(), 1u);
}

// A copy is compared at the steps its volume keeps (GetVolumeInformation's
// file-system name): FAT32 keeps write times to 2 s, exFAT to 10 ms, both
// creation times to 10 ms, NTFS exactly; neither FAT keeps the
// not-content-indexed bit, so a lost bit still differs (the move refuses
// such a tree up front, below).
TEST(KeptFacts, ACopyIsComparedAtTheStepsItsVolumeKeeps) {
  constexpr std::uint64_t k_second = 10'000'000, k_ms = 10'000;
  const platform::KeptFacts wanted{FILE_ATTRIBUTE_ARCHIVE, 131000000000000000ull, 131000000000000000ull};
  auto shifted = [&](std::int64_t creation, std::int64_t write, std::uint32_t attributes) {
    return platform::KeptFacts{attributes, wanted.creation_time + creation, wanted.last_write_time + write};
  };
  struct Case {
    const char* file_system;
    platform::KeptFacts found;
    std::optional<std::string> differs;
  };
  const std::uint32_t archive = FILE_ATTRIBUTE_ARCHIVE;
  const Case cases[] = {
      {"NTFS", wanted, std::nullopt},
      {"NTFS", shifted(0, 1 * k_second, archive), "修改时间"},
      {"FAT32", shifted(0, 1 * k_second, archive), std::nullopt},
      {"FAT32", shifted(0, -1 * static_cast<std::int64_t>(k_second), archive), std::nullopt},
      {"exFAT", shifted(0, 1 * k_second, archive), "修改时间"},
      {"NTFS", shifted(0, 3 * k_second, archive), "修改时间"},
      {"FAT32", shifted(0, 3 * k_second, archive), "修改时间"},
      {"exFAT", shifted(0, 3 * k_second, archive), "修改时间"},
      {"exFAT", shifted(0, 5 * k_ms, archive), std::nullopt},
      {"NTFS", shifted(0, 5 * k_ms, archive), "修改时间"},
      {"FAT32", shifted(5 * k_ms, 0, archive), std::nullopt},
      {"FAT32", shifted(20 * k_ms, 0, archive), "创建时间"},
      {"exFAT", shifted(20 * k_ms, 20 * k_ms, archive), "创建时间、修改时间"},
      {"FAT32", shifted(0, 0, 0), "属性"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file_system) + " " + std::to_string(c.found.creation_time - wanted.creation_time) + " " +
                 std::to_string(c.found.last_write_time - wanted.last_write_time));
    EXPECT_EQ(platform::kept_facts_differ(wanted, c.found, platform::keeping_of(c.file_system)), c.differs);
  }
  // What each keeps of the not-content-indexed bit, whatever the spelling.
  const std::pair<const char*, bool> indexed[] = {{"NTFS", true},   {"FAT32", false}, {"exFAT", false},
                                                  {"fat32", false}, {"FAT", false},   {"ReFS", true}};
  for (const auto& [file_system, keeps] : indexed) {
    EXPECT_EQ((platform::keeping_of(file_system).attributes & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED) != 0, keeps)
        << file_system;
  }
}

// A FAT32 or exFAT target (named through the seam: no FAT image can be
// mounted here) takes a tree whose times it keeps more coarsely, and refuses
// before the copy one holding an entry marked not to be indexed.
TEST_F(Moves, ATargetKeepingLessIsJudgedBeforeTheCopy) {
  write_text(source_ / L"a.txt", "a");
  write_text(source_ / L"sub" / L"quiet.txt", "quiet");
  ASSERT_TRUE(platform::make_dirs(target_.parent_path()));
  const std::string other_drive = platform::path_compare_form(text(dir_ / L"other drive"));
  std::string target_system = "FAT32";
  auto services = engine_services();
  services.volume_holds = [&](const fs::path& p) -> Result<platform::VolumeHolds> {
    if (platform::path_compare_form(text(p)).starts_with(other_drive)) {
      return platform::VolumeHolds{false, false, target_system, false};
    }
    return platform::VolumeHolds{false, false, "NTFS"};
  };
  // Wine keeps no not-content-indexed bit: the check reads it through a seam.
  const fs::path quiet = source_ / L"sub" / L"quiet.txt";
  bool marked = true;
  services.kept_facts = [&](const fs::path& p) -> Result<platform::KeptFacts> {
    auto facts = platform::read_kept_facts(p);
    if (facts && marked && p == quiet) facts->attributes |= FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    return facts;
  };
  const auto before = tree_of(source_);
  for (const char* file_system : {"FAT32", "exFAT"}) {
    target_system = file_system;
    auto refused = migrate_directory(text(source_), text(target_), std::nullopt, services);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "目标位置的文件系统（" + target_system +
                                   "）无法保存“不索引内容”属性，迁移过去会丢失，原目录未改动：" + text(quiet));
    EXPECT_FALSE(platform::path_exists(target_));
    EXPECT_EQ(tree_of(source_), before);
  }
  // Unmarked, the tree moves to the FAT32 volume and comes back.
  marked = false;
  target_system = "FAT32";
  auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(tree_of(target_), before);
  auto restored = restore_migration(records().at(0).id, services);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(tree_of(source_), before);
}

TEST_F(Moves, ALinkThatIsNotMadeOrLeadsElsewhereIsRolledBack) {
  fill_tree(source_);
  auto before = tree_of(source_);
  fs::path other = dir_ / L"other";
  write_text(other / L"keep.txt", "keep");
  for (auto mode : {LinkDouble::Mode::fail, LinkDouble::Mode::nothing, LinkDouble::Mode::elsewhere}) {
    links_->mode = mode;
    links_->elsewhere = other;
    auto answer = move(source_, target_);
    ASSERT_TRUE(answer.reply);
    EXPECT_FALSE(answer.reply->ok);
    EXPECT_TRUE(error_of(answer).starts_with("创建目录联接失败，数据已搬回原位：")) << error_of(answer);
    EXPECT_FALSE(platform::is_link_path(source_));
    EXPECT_EQ(tree_of(source_), before);
    EXPECT_FALSE(platform::path_exists(target_));
    EXPECT_TRUE(records().empty());
  }
  EXPECT_EQ(tree_of(other), (std::map<std::string, std::string>{{"keep.txt", "0:keep"}}));
}

TEST_F(Moves, ARestoreWhoseCopyFailsIsRelinkedAndALinkLeadingElsewhereStopsIt) {
  write_text(source_ / L"a.txt", "a");
  write_text(source_ / L"sub" / L"b.txt", "b");
  auto moved = move(source_, target_);
  ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
  std::string id = records().at(0).id;
  {
    marsolin::testing::LockedFile held(target_ / L"sub" / L"b.txt");
    auto answer = restore(id);
    EXPECT_TRUE(error_of(answer).starts_with("恢复复制失败：")) << error_of(answer);
    EXPECT_NE(error_of(answer).find("目录联接没有动过"), std::string::npos) << error_of(answer);
  }
  EXPECT_TRUE(platform::is_link_path(source_));
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(tree_of(target_).size(), 3u);

  fs::path other = dir_ / L"other";
  ASSERT_TRUE(platform::make_dirs(other));
  links_->point(source_, other);
  auto refused = restore(id);
  EXPECT_NE(error_of(refused).find("的目录联接没有指向"), std::string::npos) << error_of(refused);
  EXPECT_TRUE(platform::is_link_path(source_));
  EXPECT_EQ(tree_of(target_).size(), 3u);
  links_->point(source_, target_);
  auto restored = restore(id);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
  EXPECT_EQ(marsolin::testing::read_text(source_ / L"sub" / L"b.txt"), "b");
}

// A restore copies beside the old path and takes the junction away only
// once that copy is whole: when the copy fails, a file another program
// wrote at the old path meanwhile (through the junction, into the data)
// stays, and so does the junction; only the restore's own copy goes.
TEST_F(Moves, ARestoreWhoseCopyFailsTakesNothingButItsOwnCopy) {
  write_text(source_ / L"a.txt", "a");
  write_text(source_ / L"sub" / L"b.txt", "b");
  auto moved = move(source_, target_);
  ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
  const std::string id = records().at(0).id;
  auto services = engine_services();
  int flushes = 0;
  services.flush = [&](const fs::path& p) -> Result<void> {
    if (++flushes > 1) return err("磁盘已满");
    write_text(source_ / L"written meanwhile.txt", "new");
    return ok();
  };
  auto restored = restore_migration(id, services);
  ASSERT_FALSE(restored);
  EXPECT_TRUE(restored.error().starts_with("恢复复制失败：无法把 ")) << restored.error();
  EXPECT_NE(restored.error().find("目录联接没有动过"), std::string::npos) << restored.error();
  EXPECT_TRUE(platform::is_link_path(source_));
  EXPECT_EQ(tree_of(target_),
            (std::map<std::string, std::string>{
                {"a.txt", "0:a"}, {"sub", "dir"}, {"sub\\b.txt", "0:b"}, {"written meanwhile.txt", "0:new"}}));
  EXPECT_EQ(tree_of(dir_.path()).count("Tool.marsolin-restore-" + id), 0u) << "the restore's copy is gone";
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].phase, MovePhase::done);
  // The data restored afterwards holds the late file too.
  auto again = restore_migration(id, engine_services());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(marsolin::testing::read_text(source_ / L"written meanwhile.txt"), "new");
}

// Every copied file is flushed before the first original goes: a move's
// source, a restore's moved copy.
TEST_F(Moves, EveryCopiedFileIsFlushedBeforeTheFirstOriginalGoes) {
  fill_tree(source_);
  const auto before = tree_of(source_);
  const auto files = static_cast<std::size_t>(
      std::count_if(before.begin(), before.end(), [](const auto& e) { return e.second != "dir"; }));
  auto services = engine_services();
  std::vector<std::string> flushed;
  std::optional<std::size_t> at_removal;
  services.flush = [&](const fs::path& p) {
    flushed.push_back(platform::path_compare_form(text(p)));
    return ok();
  };
  auto originals = source_;
  services.before_source_removal = [&] {
    at_removal = flushed.size();
    EXPECT_EQ(tree_of(originals), before) << "nothing is removed before the flush";
  };
  ASSERT_TRUE(migrate_directory(text(source_), text(target_), std::nullopt, services));
  EXPECT_EQ(at_removal, files);
  for (const auto& f : flushed) EXPECT_TRUE(platform::path_contains(text(target_), f)) << f;

  flushed.clear();
  at_removal.reset();
  originals = target_;
  auto restored = restore_migration(records().at(0).id, services);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(at_removal, files);
  EXPECT_EQ(flushed.size(), files);
  EXPECT_EQ(tree_of(source_), before);
  EXPECT_FALSE(platform::path_exists(target_));
}

// A move or restore that died half-way, as it leaves disk and record: the
// next start finishes or undoes it, and what comes out is byte for byte
// what went in. Two of the states meet a restore instead, which does the
// same first and says so.
TEST_F(Moves, AMoveOrRestoreThatDiedHalfWayIsFinishedOrUndoneAtTheNextStart) {
  auto whole = [](const fs::path& root) {
    write_text(root / L"a.txt", "alpha");
    write_text(root / L"子目录" / L"b.txt", std::string(5000, 'b'));
    write_text(root / L"子目录" / L"深" / L"c.txt", "gamma");
  };
  auto part = [](const fs::path& root) { write_text(root / L"子目录" / L"b.txt", std::string(5000, 'b')); };
  whole(dir_ / L"model");
  const std::string model = host_view(dir_ / L"model", dir_.path());
  // A copy as the copy leaves it: the same bytes and the source's facts.
  auto copied = [](const fs::path& s, const fs::path& t, const fs::path& relative) {
    ASSERT_TRUE(platform::apply_kept_facts(t / relative, platform::read_kept_facts(s / relative).value()));
  };
  enum class Ends { source, linked, restore_refused, restored, other_folder_kept };
  struct Case {
    std::wstring name;
    MovePhase phase;
    std::function<void(const fs::path& source, const fs::path& target, const fs::path& staging)> state;
    bool via_restore;
    Ends ends;
    std::string says;
  };
  const Case cases[] = {
      {L"copy half done", MovePhase::moving,
       [&](const fs::path& s, const fs::path& t, const fs::path&) {
         whole(s);
         part(t);
         copied(s, t, fs::path(L"子目录") / L"b.txt");
       },
       false, Ends::source, "已撤销"},
      // A record naming a folder the move never made (planted, or a copy
      // gone wrong): only copies of the source's files go from it.
      {L"copy of another folder", MovePhase::moving,
       [&](const fs::path& s, const fs::path& t, const fs::path&) {
         whole(s);
         write_text(t / L"precious.txt", "keep");
         write_text(t / L"a.txt", "alpha");
         copied(s, t, L"a.txt");
       },
       false, Ends::other_folder_kept, "已保留"},
      {L"source half removed", MovePhase::removing_source,
       [&](const fs::path& s, const fs::path& t, const fs::path&) {
         whole(t);
         write_text(s / L"子目录" / L"深" / L"c.txt", "gamma");
       },
       false, Ends::source, "已撤销"},
      {L"source half removed, then a restore", MovePhase::removing_source,
       [&](const fs::path& s, const fs::path& t, const fs::path&) {
         whole(t);
         write_text(s / L"a.txt", "alpha");
       },
       true, Ends::restore_refused, "已撤销"},
      {L"source removed", MovePhase::removing_source,
       [&](const fs::path&, const fs::path& t, const fs::path&) { whole(t); }, false, Ends::linked,
       "已重新建好目录联接"},
      {L"junction not yet made", MovePhase::linking,
       [&](const fs::path&, const fs::path& t, const fs::path&) { whole(t); }, false, Ends::linked,
       "已重新建好目录联接"},
      {L"junction not yet made, then a restore", MovePhase::linking,
       [&](const fs::path&, const fs::path& t, const fs::path&) { whole(t); }, true, Ends::restored, ""},
      {L"restore copy half done", MovePhase::restoring,
       [&](const fs::path& s, const fs::path& t, const fs::path& staging) {
         whole(t);
         ASSERT_TRUE(links_->make(s, t));
         part(staging);
       },
       false, Ends::linked, "已撤销"},
      {L"restore junction removed", MovePhase::restoring,
       [&](const fs::path&, const fs::path& t, const fs::path& staging) {
         whole(t);
         whole(staging);
       },
       false, Ends::linked, "已撤销"},
      {L"restore cleaning the copy", MovePhase::restoring,
       [&](const fs::path& s, const fs::path& t, const fs::path&) {
         whole(s);
         part(t);
         // What is left of the moved copy is as it was copied back.
         const fs::path b = fs::path(L"子目录") / L"b.txt";
         ASSERT_TRUE(platform::apply_kept_facts(t / b, platform::read_kept_facts(s / b).value()));
       },
       false, Ends::source, "恢复已完成"},
  };
  MigrationRecords store(fixture_.data().current());
  // Once the copy was checked, the journal lists every item of it: met as
  // this version writes it and as an older one did, its digests SHA-256.
  auto copied_whole = [](const Case& c) {
    return c.phase == MovePhase::removing_source || c.phase == MovePhase::linking;
  };
  std::vector<std::pair<const Case*, platform::DigestKind>> runs;
  for (const auto& c : cases) {
    runs.emplace_back(&c, platform::DigestKind::blake3);
    if (copied_whole(c)) runs.emplace_back(&c, platform::DigestKind::sha256);
  }
  for (const auto& [run, kind] : runs) {
    const Case& c = *run;
    const std::wstring name = c.name + (kind == platform::DigestKind::sha256 ? L", SHA-256 journal" : L"");
    SCOPED_TRACE(text(name));
    const fs::path source = dir_ / name;
    const fs::path target = dir_ / L"other drive" / name;
    MigrationRecord record = new_migration_record(std::nullopt, text(source), text(target), 0);
    record.id += std::to_string(records().size());
    const fs::path staging = dir_ / (name + L".marsolin-restore-" + platform::to_wide(record.id));
    c.state(source, target, staging);
    record.size = dir_size(target);
    if (c.phase == MovePhase::moving || c.phase == MovePhase::restoring) record.size = 5010;
    record.phase = c.phase;
    ASSERT_TRUE(store.save({record}));
    // The journal as the move or restore wrote it: the folder it made is the
    // copy's, the staging folder, or (renamed) the restored one.
    const fs::path made = c.phase != MovePhase::restoring ? target : platform::path_exists(staging) ? staging : source;
    ASSERT_TRUE(Journals(fixture_.data().current(), nullptr)
                    .write({record, platform::identity_of(made),
                            copied_whole(c) ? journal_items_of(dir_ / L"model", kind) : std::vector<JournalItem>{}}));

    std::string said;
    if (c.via_restore) {
      auto restored = restore_migration(record.id, engine_services());
      said = restored ? "" : restored.error();
      EXPECT_EQ(restored.has_value(), c.ends == Ends::restored) << said;
    } else {
      auto finished = finish_interrupted_moves(engine_services());
      ASSERT_EQ(finished.size(), 1u);
      EXPECT_TRUE(finished[0].settled) << finished[0].text;
      said = finished[0].text;
    }
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("有人改动过"), std::string::npos) << said;
    EXPECT_TRUE(absent(staging));
    switch (c.ends) {
      case Ends::source:
      case Ends::restore_refused:
      case Ends::restored:
        EXPECT_FALSE(platform::is_link_path(source));
        EXPECT_EQ(host_view(source, dir_.path()), model);
        EXPECT_TRUE(absent(target));
        EXPECT_TRUE(records().empty());
        break;
      case Ends::other_folder_kept:
        EXPECT_EQ(host_view(source, dir_.path()), model);
        EXPECT_EQ(marsolin::testing::read_text(target / L"precious.txt"), "keep");
        EXPECT_FALSE(platform::path_exists(target / L"a.txt"));
        EXPECT_TRUE(records().empty());
        break;
      case Ends::linked:
        EXPECT_TRUE(platform::is_link_path(source));
        EXPECT_EQ(host_view(target, dir_.path()), model);
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(records()[0].phase, MovePhase::done);
        break;
    }
  }
  // Nothing left in a phase: the next start does nothing.
  EXPECT_TRUE(finish_interrupted_moves(engine_services()).empty());
}

// Before a side goes, or a link makes a copy the only one, the side kept is
// checked against the digests taken while copying, each of the kind its
// journal names (SHA-256 where an older version wrote it): a copy whose
// bytes changed since (same size, same times) keeps both sides as they are.
TEST_F(Moves, ARecoveryTakesNothingWhenTheKeptCopyIsNotWhatWasRead) {
  auto digest_of = [](platform::DigestKind kind, std::string_view bytes) {
    auto digest = platform::ContentHasher::start(kind).value();
    EXPECT_TRUE(digest.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    return platform::DataDigest{kind, digest.finish().value()};
  };
  MigrationRecords store(fixture_.data().current());
  int n = 0;
  for (const auto& [kind, kind_name] :
       {std::pair{platform::DigestKind::sha256, L"SHA-256"}, std::pair{platform::DigestKind::blake3, L"BLAKE3"}}) {
    for (const bool source_gone : {false, true}) {
      const fs::path source = dir_ / ((source_gone ? L"Gone " : L"Half ") + std::wstring(kind_name));
      SCOPED_TRACE(text(source.filename()));
      const fs::path target = dir_ / L"other drive" / source.filename();
      if (!source_gone) write_text(source / L"a.txt", "alpha");
      write_text(target / L"a.txt", "alpha");
      write_text(target / L"b.txt", "brXvo");
      MigrationRecord record = new_migration_record(std::nullopt, text(source), text(target), dir_size(target));
      record.id += std::to_string(++n);
      record.phase = MovePhase::removing_source;
      ASSERT_TRUE(store.save({record}));
      ASSERT_TRUE(
          Journals(fixture_.data().current(), nullptr)
              .write({record,
                      platform::identity_of(target),
                      {{"a.txt", false, 5, digest_of(kind, "alpha")}, {"b.txt", false, 5, digest_of(kind, "bravo")}}}));
      const auto source_before = tree_of(dir_.path() / source.filename());
      const auto target_before = tree_of(target);

      auto finished = finish_interrupted_moves(engine_services());
      ASSERT_EQ(finished.size(), 1u);
      EXPECT_FALSE(finished[0].settled);
      EXPECT_NE(finished[0].text.find(text(target / L"b.txt") + " 和复制时读到的内容不同"), std::string::npos)
          << finished[0].text;
      EXPECT_EQ(tree_of(dir_.path() / source.filename()), source_before);
      EXPECT_FALSE(platform::is_link_path(source));
      EXPECT_EQ(tree_of(target), target_before);
      ASSERT_EQ(records().size(), 1u);
      EXPECT_EQ(records()[0].phase, MovePhase::removing_source);
      ASSERT_TRUE(store.save({}));
    }
  }
}

// A copied file is flushed through a handle of its own, whatever bits the
// copy gave it, and keeps them and its times.
TEST(Flush, AReadOnlyHiddenFileIsFlushedAndKeepsItsAttributesAndTimes) {
  FixtureDir dir{"flush"};
  const fs::path file = dir.path() / L"kept.txt";
  write_text(file, "kept");
  set_attributes(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  set_times(file, 130645440000000000ull, 131000000000000000ull);
  const auto before = platform::read_kept_facts(file).value();
  ASSERT_TRUE(platform::flush_file(file));
  EXPECT_EQ(platform::kept_facts_differ(before, platform::read_kept_facts(file).value()), std::nullopt);
  EXPECT_EQ(marsolin::testing::read_text(file), "kept");
  EXPECT_FALSE(platform::flush_file(dir.path() / L"missing.txt"));
}

// Holds a file open for reading and lets others read it, as a viewer does.
class ReadHolder {
 public:
  explicit ReadHolder(const fs::path& p)
      : h_(::CreateFileW(platform::long_path_of(p).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr)) {
    EXPECT_NE(h_, INVALID_HANDLE_VALUE);
  }
  ~ReadHolder() { ::CloseHandle(h_); }

 private:
  HANDLE h_;
};

TEST_F(Moves, HeldFilesNeverCostData) {
  fill_tree(source_);
  auto before = tree_of(source_);
  {
    ReadHolder held(source_ / L"中文目录" / L"文件.txt");
    auto answer = move(source_, target_);
    EXPECT_TRUE(error_of(answer).starts_with("删除原目录失败（可能被占用），已回滚，数据没有丢失："))
        << error_of(answer);
  }
  EXPECT_EQ(tree_of(source_), before);
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_TRUE(records().empty());
  {
    marsolin::testing::LockedFile locked(source_ / L"plain.txt");
    auto answer = move(source_, target_);
    EXPECT_TRUE(error_of(answer).starts_with("复制文件 plain.txt 失败（错误码 32）")) << error_of(answer);
  }
  EXPECT_EQ(tree_of(source_), before);
  EXPECT_FALSE(platform::path_exists(target_));

  auto moved = move(source_, target_);
  ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
  {
    ReadHolder held(target_ / L"plain.txt");
    auto restored = restore(records().at(0).id);
    ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
    std::string warning = restored.reply->value["cleanup_warning"].get<std::string>();
    EXPECT_TRUE(warning.starts_with("恢复已完成，但 " + text(target_) + " 里的旧副本没删干净")) << warning;
  }
  EXPECT_EQ(tree_of(source_), before);
  EXPECT_TRUE(records().empty());
}

using testing::KeptDigests;

// A holder that lets others delete (as most runtimes open files) still
// stops the removal: taken from under it, the name would linger, the copy
// back be refused, and what it writes afterwards be lost.
TEST_F(Moves, AFileHeldEvenWithDeleteSharingIsNeverTakenFromItsHolder) {
  fill_tree(source_);
  const fs::path log = source_ / L"app.log";
  write_text(log, "line 1\n");
  auto expected = tree_of(source_);
  HANDLE h = INVALID_HANDLE_VALUE;
  auto services = engine_services();
  // A program opens its log once the copy is made, appending and letting
  // others read, write and delete it.
  services.before_source_removal = [&] {
    h = ::CreateFileW(platform::long_path_of(log).c_str(), FILE_APPEND_DATA,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
  };
  auto append_and_close = [&](std::string_view line) {
    DWORD n = 0;
    EXPECT_TRUE(::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &n, nullptr));
    ::CloseHandle(h);
  };
  auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  append_and_close("line 2\n");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().starts_with("删除原目录失败（可能被占用），已回滚，数据没有丢失：" + text(log)))
      << moved.error();
  expected["app.log"] = "0:line 1\nline 2\n";
  EXPECT_EQ(tree_of(source_), expected);
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_TRUE(records().empty());

  // The same holder on the moved copy as a restore cleans it: it stays there.
  services.before_source_removal = nullptr;
  ASSERT_TRUE(migrate_directory(text(source_), text(target_), std::nullopt, services));
  services.before_source_removal = [&] {
    h = ::CreateFileW(platform::long_path_of(target_ / L"app.log").c_str(), FILE_APPEND_DATA,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
  };
  auto restored = restore_migration(records().at(0).id, services);
  append_and_close("line 3\n");
  ASSERT_TRUE(restored) << restored.error();
  ASSERT_TRUE(restored->cleanup_warning);
  EXPECT_NE(restored->cleanup_warning->find(text(target_ / L"app.log")), std::string::npos)
      << *restored->cleanup_warning;
  EXPECT_EQ(tree_of(source_), expected);
  EXPECT_EQ(marsolin::testing::read_text(target_ / L"app.log"), "line 1\nline 2\nline 3\n");
}

// The process dying at any step of a move (linked, sent back when no link
// can be made, or rolled back from a held file), of a restore, and of the
// recovery itself at every step of its own: after the next start the tree
// is whole in one place, byte for byte as Linux reads it, and the record
// says where.
TEST_F(Moves, AKillAtAnyStepOfAMoveARestoreOrTheRecoveryCostsNoData) {
  struct Died {};
  auto fill = [](const fs::path& root) {
    write_text(root / L"a.txt", "alpha");
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    write_text(root / L"子目录" / L"big.bin", big);
    write_text(root / L"子目录" / L"深" / L"c.txt", "gamma");
    ASSERT_TRUE(platform::make_dirs(root / L"empty"));
  };
  fill(dir_ / L"model");
  const std::string model = host_view(dir_ / L"model", dir_.path());
  enum class Seq { linked, no_link, held, restore };
  const std::pair<Seq, std::wstring> seqs[] = {
      {Seq::linked, L"linked"}, {Seq::no_link, L"no link"}, {Seq::held, L"held"}, {Seq::restore, L"restore"}};
  int count = 0, die_at = 0;
  auto services = engine_services();
  // As an elevated run: every journal is trusted by its kept digest.
  KeptDigests digests;
  services.digests = &digests;
  // A kill while the data was written leaves it cut short, under whatever
  // name it was written: cut once the dead copy's handles are gone.
  fs::path cut;
  auto cut_short = [&] {
    if (cut.empty()) return;
    HANDLE h = ::CreateFileW(platform::long_path_of(cut).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    cut.clear();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    ::GetFileSizeEx(h, &size);
    size.QuadPart /= 2;
    ::SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
    ::SetEndOfFile(h);
    ::CloseHandle(h);
  };
  services.at_step = [&](std::string_view step, const fs::path& at) {
    if (++count != die_at) return;
    if (step == "file data copied") cut = at;
    throw Died{};
  };
  for (const auto& [seq, name] : seqs) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(text(name) + " dies at step " + std::to_string(n));
      const fs::path source = dir_ / (name + L" " + std::to_wstring(n));
      const fs::path target = dir_ / L"other drive" / (name + L" " + std::to_wstring(n));
      fill(source);
      links_->mode = seq == Seq::no_link ? LinkDouble::Mode::fail : LinkDouble::Mode::link;
      if (seq == Seq::restore) {
        die_at = 0;
        ASSERT_TRUE(migrate_directory(text(source), text(target), std::nullopt, services));
      }
      std::optional<ReadHolder> holder;
      services.before_source_removal = [&] {
        if (seq == Seq::held) holder.emplace(source / L"子目录" / L"深" / L"c.txt");
      };
      count = 0;
      die_at = n;
      bool died = false;
      try {
        if (seq == Seq::restore) {
          const auto all = records();
          auto found =
              std::find_if(all.begin(), all.end(), [&](const MigrationRecord& r) { return r.source == text(source); });
          ASSERT_NE(found, all.end());
          (void)restore_migration(found->id, services);
        } else {
          (void)migrate_directory(text(source), text(target), std::nullopt, services);
        }
      } catch (const Died&) {
        died = true;
      }
      cut_short();
      const bool action_died = died;
      holder.reset();
      services.before_source_removal = nullptr;
      links_->mode = LinkDouble::Mode::link;
      // The next starts: each recovery dies one step further than the last.
      for (int m = 1; died; ++m) {
        ASSERT_LT(m, 200);
        count = 0;
        die_at = m;
        try {
          for (const auto& finished : finish_interrupted_moves(services)) {
            EXPECT_TRUE(finished.settled) << finished.text;
          }
          died = false;
        } catch (const Died&) {}
        cut_short();
      }
      die_at = 0;
      std::vector<MigrationRecord> mine;
      for (const auto& r : records()) {
        if (r.source == text(source)) mine.push_back(r);
      }
      if (platform::is_link_path(source)) {
        EXPECT_EQ(host_view(target, dir_.path()), model);
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].phase, MovePhase::done);
      } else {
        EXPECT_EQ(host_view(source, dir_.path()), model);
        EXPECT_TRUE(absent(target));
        EXPECT_TRUE(mine.empty());
      }
      if (!action_died) break;  // it ran to its end before step n
    }
  }
}

// Records and journals someone else wrote into the user's data directory:
// the recovery and the restore take no orders from them, and nothing is
// written, moved or deleted. Forgetting takes the list entry of a record
// whose journal is not trusted, and nothing else; one the recovery would
// act on stays.
TEST_F(Moves, APlantedRecordOrJournalMovesNothing) {
  KeptDigests digests;
  auto services = engine_services();
  const fs::path machine = dir_ / L"Program Files";
  services.places.machine.push_back(platform::path_compare_form(text(machine)));
  enum class Journal { none, unkept_digest, names_another, kept, kept_look_alike };
  struct Case {
    const char* what;
    MovePhase phase;
    Journal journal;
    bool elevated;
    bool machine_source;
    std::string says;
    bool forgettable;
  };
  const Case cases[] = {
      {"no journal, moving", MovePhase::moving, Journal::none, false, false, "找不到本程序写下的迁移日志", true},
      {"no journal, removing", MovePhase::removing_source, Journal::none, false, false, "找不到本程序写下的迁移日志",
       true},
      {"no journal, linking", MovePhase::linking, Journal::none, false, false, "找不到本程序写下的迁移日志", true},
      {"no journal, restoring", MovePhase::restoring, Journal::none, false, false, "找不到本程序写下的迁移日志", true},
      {"elevated, digest not kept", MovePhase::removing_source, Journal::unkept_digest, true, false, "校验值对不上",
       true},
      {"journal of another record", MovePhase::removing_source, Journal::names_another, true, false,
       "迁移日志和迁移记录对不上", true},
      {"look-alike data folder", MovePhase::removing_source, Journal::kept_look_alike, true, false,
       "不是这次迁移建的文件夹", false},
      {"machine place source", MovePhase::removing_source, Journal::kept, true, true, "原路径不能迁移", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path source = (c.machine_source ? machine : dir_.path()) / (L"planted " + std::to_wstring(n));
    const fs::path target = dir_ / L"Vault" / (L"planted " + std::to_wstring(n++));
    // Look-alikes of the source's files in a folder the move never made, and
    // part of the source gone: a recovery that trusted this would put back
    // zeros or delete the vault.
    write_text(source / L"a.txt", "real a");
    write_text(target / L"a.txt", "000000");
    write_text(target / L"b.txt", "vault b");
    const std::string source_before = host_view(source, dir_.path());
    const std::string target_before = host_view(target, dir_.path());
    MigrationRecord record = new_migration_record(std::nullopt, text(source), text(target), 13);
    record.id += std::to_string(n);
    record.phase = c.phase;
    ASSERT_TRUE(MigrationRecords(fixture_.data().current()).save({record}));
    std::optional<platform::FileIdentity> made = platform::identity_of(target);
    if (c.journal == Journal::kept_look_alike) made->index ^= 1;
    const Journals journals(fixture_.data().current(), nullptr);
    if (c.journal != Journal::none) {
      KeptDigests elsewhere;
      Journals writer(fixture_.data().current(), c.journal == Journal::unkept_digest ? &elsewhere : &digests);
      MigrationRecord journaled = record;
      if (c.journal == Journal::names_another) journaled.target = text(dir_ / L"elsewhere");
      ASSERT_TRUE(writer.write({journaled, made, {}}));
    }
    const auto journal_before = platform::read_file(journals.file_of(record.id));
    services.digests = c.elevated ? &digests : nullptr;

    auto finished = finish_interrupted_moves(services);
    EXPECT_EQ(finished.size(), 1u);
    for (const auto& f : finished) {
      EXPECT_FALSE(f.settled);
      EXPECT_NE(f.text.find(c.says), std::string::npos) << f.text;
    }
    auto restored = restore_migration(record.id, services);
    ASSERT_FALSE(restored);
    EXPECT_NE(restored.error().find(c.says), std::string::npos) << restored.error();
    auto forgot = forget_migration_record(record.id, fixture_.data().current(), services.digests);
    EXPECT_EQ(forgot.has_value(), c.forgettable) << (forgot ? std::string() : forgot.error());
    if (!forgot) {
      EXPECT_NE(forgot.error().find("不能删除"), std::string::npos) << forgot.error();
    }
    EXPECT_EQ(host_view(source, dir_.path()), source_before);
    EXPECT_EQ(host_view(target, dir_.path()), target_before);
    // The journal, trusted or not, stays as it was: a forget takes the list
    // entry alone.
    const auto journal_after = platform::read_file(journals.file_of(record.id));
    EXPECT_EQ(journal_after.has_value(), journal_before.has_value());
    if (journal_after && journal_before) {
      EXPECT_EQ(*journal_after, *journal_before);
    }
    const auto left = records();
    EXPECT_EQ(left.size(), c.forgettable ? 0u : 1u);
    if (!left.empty()) {
      EXPECT_EQ(left[0].phase, c.phase);
    }
    EXPECT_EQ(links_->made, 0);
  }
}

// The list carries the recovery's verdict on each record left in a phase,
// in the recovery's own words, and the page's forget takes one the
// recovery leaves alone, never one it would act on.
TEST_F(Moves, TheListSaysWhichHalfWayRecordIsTrustedAndOnlyAnUntrustedOneIsForgotten) {
  MigrationRecord journaled = new_migration_record(std::nullopt, text(source_), text(target_), 5);
  MigrationRecord planted = journaled;
  journaled.id += "1";
  journaled.phase = MovePhase::linking;
  planted.id += "2";
  planted.phase = MovePhase::removing_source;
  ASSERT_TRUE(MigrationRecords(fixture_.data().current()).save({journaled, planted}));
  ASSERT_TRUE(Journals(fixture_.data().current(), nullptr).write({journaled, std::nullopt, {}}));

  auto listed = call(ipc::command_table(), "list_migration_records", Json::object(), app_);
  ASSERT_TRUE(listed.reply && listed.reply->ok) << error_of(listed);
  ASSERT_EQ(listed.reply->value.size(), 2u);
  EXPECT_EQ(listed.reply->value[0]["trusted"], true);
  EXPECT_FALSE(listed.reply->value[0].contains("untrusted_reason"));
  EXPECT_EQ(listed.reply->value[1]["trusted"], false);
  EXPECT_EQ(listed.reply->value[1]["untrusted_reason"], "找不到本程序写下的迁移日志");

  auto kept = call(ipc::command_table(), "forget_migration_record", Json{{"id", journaled.id}}, app_);
  EXPECT_NE(error_of(kept).find("这条记录是找回数据的依据，不能删除"), std::string::npos) << error_of(kept);
  auto forgot = call(ipc::command_table(), "forget_migration_record", Json{{"id", planted.id}}, app_);
  ASSERT_TRUE(forgot.reply && forgot.reply->ok) << error_of(forgot);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].id, journaled.id);
}

// Elevated, a settled record is trusted as a journal is: a done record is
// restored only while the digest kept when it settled matches. One planted
// done, one edited since (its data place swapped for a vault the junction
// was turned to) and one a version keeping no digest made are refused
// before anything is touched; the program's own is restored, and its
// digest goes with it.
TEST_F(Moves, ADoneRecordIsRestoredOnlyWhileItsDigestIsKept) {
  KeptDigests digests;
  auto elevated = engine_services();
  elevated.digests = &digests;
  const auto unelevated = engine_services();
  MigrationRecords store(fixture_.data().current());
  auto refused = [&](const MigrationRecord& r) {
    SCOPED_TRACE(r.source + " -> " + r.target);
    const fs::path source(platform::to_wide(r.source)), target(platform::to_wide(r.target));
    const std::string data_before = host_view(target, dir_.path());
    const auto records_before = platform::read_file(store.file()).value();
    auto restored = restore_migration(r.id, elevated);
    ASSERT_FALSE(restored);
    EXPECT_NE(restored.error().find("这条迁移记录没有本程序留下的校验"), std::string::npos) << restored.error();
    EXPECT_NE(restored.error().find("什么都没有改动"), std::string::npos) << restored.error();
    EXPECT_TRUE(platform::is_link_path(source));
    EXPECT_EQ(host_view(target, dir_.path()), data_before);
    EXPECT_EQ(platform::read_file(store.file()).value(), records_before);
  };

  write_text(source_ / L"a.txt", "moved");
  ASSERT_TRUE(migrate_directory(text(source_), text(target_), std::nullopt, elevated));
  const MigrationRecord own = records().at(0);
  ASSERT_EQ(own.phase, MovePhase::done);
  // Its journal's digest went with the journal; the record's own stays.
  EXPECT_EQ(digests.kept.size(), 1u);

  // Planted: a junction to a vault, and a done record of it.
  const fs::path planted_source = dir_ / L"Planted", vault = dir_ / L"Vault";
  write_text(vault / L"secret.txt", "vault");
  ASSERT_TRUE(links_->make(planted_source, vault));
  MigrationRecord planted = new_migration_record(std::nullopt, text(planted_source), text(vault), 5);
  planted.id += "7";
  ASSERT_TRUE(store.add(planted));
  refused(planted);

  // Edited: the program's own record now names the vault, and its junction
  // answers the vault.
  ASSERT_TRUE(store.change([&](std::vector<MigrationRecord>& all) {
    for (auto& r : all) {
      if (r.id == own.id) r.target = text(vault);
    }
    return true;
  }));
  links_->point(source_, vault);
  MigrationRecord edited = own;
  edited.target = text(vault);
  refused(edited);
  ASSERT_TRUE(store.change([&](std::vector<MigrationRecord>& all) {
    for (auto& r : all) {
      if (r.id == own.id) r.target = own.target;
    }
    return true;
  }));
  links_->point(source_, target_);

  // Made by a version that kept no digest (here: made unelevated): refused
  // elevated, restored unelevated as the answer says.
  const fs::path older_source = dir_ / L"Older", older_target = dir_ / L"other drive" / L"Older";
  write_text(older_source / L"o.txt", "older");
  ASSERT_TRUE(migrate_directory(text(older_source), text(older_target), std::nullopt, unelevated));
  const auto all = records();
  const auto older =
      std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.source == text(older_source); });
  ASSERT_NE(older, all.end());
  refused(*older);
  ASSERT_TRUE(restore_migration(older->id, unelevated));
  EXPECT_EQ(marsolin::testing::read_text(older_source / L"o.txt"), "older");

  auto restored = restore_migration(own.id, elevated);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(marsolin::testing::read_text(source_ / L"a.txt"), "moved");
  EXPECT_TRUE(digests.kept.empty());
}

// A restore empties one place and fills the other: a record read back is
// asked the move's source rules of both (a folder where only
// administrators write that no HKLM registration names, another account's
// profile) before anything is touched.
TEST_F(Moves, ARestoreAsksTheMovesSourceRulesOfBothPlaces) {
  auto services = engine_services();
  const fs::path machine = dir_ / L"Program Files", ann = dir_ / L"Ann";
  services.places.machine.push_back(platform::path_compare_form(text(machine)));
  services.places.profiles.profile_roots.push_back(platform::path_compare_form(text(ann)));
  struct Case {
    const char* what;
    fs::path source, target;
    std::string says;
  };
  const Case cases[] = {
      {"source in a machine place", machine / L"Tool", dir_ / L"other drive" / L"Tool",
       "这条迁移记录的原路径不能迁移（" + std::string(k_machine_place_refusal) + "）"},
      {"data in another account's profile", dir_ / L"Mine", ann / L"Documents" / L"Mine",
       "这条迁移记录的数据位置不能使用（" + std::string(k_other_profile_refusal) + "）"},
  };
  // The host link leads to a folder of no account, and the double answers
  // the record's target: the source, read where its link leads, is no
  // other account's, so the data place is asked on its own.
  const fs::path neutral = dir_ / L"neutral";
  ASSERT_TRUE(platform::make_dirs(neutral));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(c.target / L"a.txt", "data");
    ASSERT_TRUE(platform::make_dirs(c.source.parent_path()));
    ASSERT_TRUE(links_->make(c.source, neutral));
    links_->point(c.source, c.target);
    MigrationRecord record = new_migration_record(std::nullopt, text(c.source), text(c.target), 4);
    record.id += std::to_string(n++);
    ASSERT_TRUE(MigrationRecords(fixture_.data().current()).save({record}));
    const std::string before = host_view(c.target, dir_.path());

    auto restored = restore_migration(record.id, services);
    ASSERT_FALSE(restored);
    EXPECT_NE(restored.error().find(c.says), std::string::npos) << restored.error();
    EXPECT_TRUE(platform::is_link_path(c.source));
    EXPECT_EQ(host_view(c.target, dir_.path()), before);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].phase, MovePhase::done);
  }
}

// The recovery puts back from the moved copy only what the journal lists,
// and reads each put-back file again against the journal's digest before
// the moved copy goes: one that is not what the move read (here: the moved
// copy of it changed, times and size kept, after the copy was checked and
// before it was put back), or a file the journal never listed, keeps the
// moved copy and the record.
TEST_F(Moves, ARecoveryKeepsTheMovedCopyWhenWhatComesBackIsNotWhatWasRead) {
  enum class Spoil { moved_copy_changed, unlisted_file };
  int n = 0;
  for (const Spoil spoil : {Spoil::moved_copy_changed, Spoil::unlisted_file}) {
    SCOPED_TRACE(spoil == Spoil::moved_copy_changed ? "a put-back file differs" : "a file the journal never listed");
    const fs::path source = dir_ / (L"Half " + std::to_wstring(n));
    const fs::path target = dir_ / L"other drive" / source.filename();
    write_text(source / L"a.txt", "alpha");
    write_text(target / L"a.txt", "alpha");
    write_text(target / L"sub" / L"b.txt", "bravo");
    write_text(target / L"sub" / L"c.txt", "charl");
    const auto items = journal_items_of(target, platform::DigestKind::blake3);
    if (spoil == Spoil::unlisted_file) write_text(target / L"sub" / L"planted.dll", "planted");
    MigrationRecord record = new_migration_record(std::nullopt, text(source), text(target), dir_size(target));
    record.id += std::to_string(n++);
    record.phase = MovePhase::removing_source;
    ASSERT_TRUE(MigrationRecords(fixture_.data().current()).save({record}));
    ASSERT_TRUE(Journals(fixture_.data().current(), nullptr).write({record, platform::identity_of(target), items}));
    auto target_after = tree_of(target);

    auto services = engine_services();
    // Once the first of b.txt and c.txt is back, the other one's moved copy
    // changes: same size, times and attributes put back.
    std::optional<fs::path> changed;
    services.at_step = [&](std::string_view step, const fs::path& at) {
      if (spoil != Spoil::moved_copy_changed || step != "file copied" || changed) return;
      if (at.parent_path() != source / L"sub") return;
      changed = fs::path(L"sub") / (at.filename() == L"b.txt" ? L"c.txt" : L"b.txt");
      const auto facts = platform::read_kept_facts(target / *changed).value();
      write_text(target / *changed, "XXXXX");
      ASSERT_TRUE(platform::apply_kept_facts(target / *changed, facts));
      target_after[text(*changed)] = "0:XXXXX";
    };
    auto finished = finish_interrupted_moves(services);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].settled) << finished[0].text;
    if (spoil == Spoil::moved_copy_changed) {
      ASSERT_TRUE(changed);
      EXPECT_NE(finished[0].text.find("放回原目录的 " + text(source / *changed) + " 和复制时读到的内容不同"),
                std::string::npos)
          << finished[0].text;
    } else {
      EXPECT_NE(finished[0].text.find(text(target / L"sub" / L"planted.dll") + " 不在迁移日志里"), std::string::npos)
          << finished[0].text;
      EXPECT_TRUE(absent(source / L"sub" / L"planted.dll"));
    }
    EXPECT_EQ(tree_of(target), target_after);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].phase, MovePhase::removing_source);
  }
}

// Appends to a file as a program writing it would.
void append(const fs::path& file, std::string_view more) {
  HANDLE h =
      ::CreateFileW(platform::long_path_of(file).c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ::WriteFile(h, more.data(), static_cast<DWORD>(more.size()), &n, nullptr);
  ::CloseHandle(h);
}

// Programs keep writing through the junction while a restore copies the
// data back: a new file comes into the restored folder, and a file changed
// after its copy keeps its newer self in the moved copy, which is then not
// called safe to delete.
TEST_F(Moves, WhatIsWrittenThroughTheJunctionDuringARestoreIsKept) {
  fill_tree(source_);
  auto services = engine_services();
  ASSERT_TRUE(migrate_directory(text(source_), text(target_), std::nullopt, services));
  auto expected = tree_of(target_);
  services.at_step = [&](std::string_view step, const fs::path& at) {
    if (step != "file copied" || at.filename() != L"plain.txt") return;
    write_text(source_ / L"written during.txt", "new");
    write_text(source_ / L"中文目录" / L"新目录" / L"新.txt", "新");
    append(source_ / L"plain.txt", " and more");
  };
  auto restored = restore_migration(records().at(0).id, services);
  ASSERT_TRUE(restored) << restored.error();
  expected["written during.txt"] = "0:new";
  expected["中文目录\\新目录"] = "dir";
  expected["中文目录\\新目录\\新.txt"] = "0:新";
  EXPECT_EQ(tree_of(source_), expected);
  ASSERT_TRUE(restored->cleanup_warning);
  EXPECT_NE(restored->cleanup_warning->find(text(target_ / L"plain.txt")), std::string::npos)
      << *restored->cleanup_warning;
  EXPECT_EQ(restored->cleanup_warning->find("你可以稍后手动删除"), std::string::npos) << *restored->cleanup_warning;
  EXPECT_EQ(tree_of(target_), (std::map<std::string, std::string>{{"plain.txt", "0:plain and more"}}));
  EXPECT_TRUE(records().empty());
}

TEST_F(Moves, AFileWrittenBetweenCopyAndRemovalStays) {
  fill_tree(source_);
  auto services = engine_services();
  services.before_source_removal = [&] { append(source_ / L"plain.txt", " and more"); };
  auto expected = tree_of(source_);
  auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().starts_with("删除原目录失败（可能被占用），已回滚，数据没有丢失：")) << moved.error();
  expected["plain.txt"] = "0:plain and more";
  EXPECT_EQ(tree_of(source_), expected);
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_TRUE(records().empty());
}

TEST_F(Moves, ALinkMadeBetweenCopyAndRemovalStopsTheRemoval) {
  write_text(source_ / L"sub" / L"a.txt", "a");
  fs::path kept = dir_ / L"kept";
  write_text(kept / L"k.txt", "k");
  auto services = engine_services();
  services.before_source_removal = [&] { marsolin::testing::make_dir_link(kept, source_ / L"sub" / L"late link"); };
  auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "删除原目录失败（可能被占用），已回滚，数据没有丢失：" +
                               text(source_ / L"sub" / L"late link") + " 是复制之后新出现的");
  EXPECT_EQ(tree_of(source_),
            (std::map<std::string, std::string>{{"sub", "dir"}, {"sub\\a.txt", "0:a"}, {"sub\\late link", "link"}}));
  EXPECT_EQ(tree_of(kept), (std::map<std::string, std::string>{{"k.txt", "0:k"}}));
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_TRUE(records().empty());
}

// A link planted in the new target as soon as it is made (a folder the copy
// is about to make there, leading elsewhere): the copy makes each folder
// anew in its open parent, so it stops there, writes nothing through the
// link and the move is undone.
TEST_F(Moves, ALinkPlantedInTheNewTargetIsNeverWrittenThrough) {
  write_text(source_ / L"a.txt", "a");
  for (int i = 0; i < 10; ++i) write_text(source_ / L"zsub" / (L"f" + std::to_wstring(i) + L".txt"), "z");
  auto expected = tree_of(source_);
  fs::path elsewhere = dir_ / L"elsewhere";
  ASSERT_TRUE(platform::make_dirs(elsewhere));
  auto services = engine_services();
  services.at_step = [&](std::string_view step, const fs::path&) {
    if (step == "recorded") marsolin::testing::make_dir_link(elsewhere, target_ / L"zsub");
  };
  auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().starts_with("无法创建目标目录 " + text(target_ / L"zsub"))) << moved.error();
  EXPECT_TRUE(tree_of(elsewhere).empty());
  EXPECT_EQ(tree_of(source_), expected);
  EXPECT_TRUE(records().empty());
}

// A program changes a byte after its file was copied and puts its size and
// times back: the change time read through the copy's own handle tells, and
// the edit stays at the source.
TEST_F(Moves, AnEditThatPutsSizeAndTimesBackIsNeverLost) {
  fill_tree(source_);
  const fs::path data = source_ / L"data.bin";
  write_text(data, std::string(64 * 1024, 'x'));
  set_times(data, 130000000000000000ull, 131000000000000000ull);
  auto services = engine_services();
  services.before_source_removal = [&] {
    HANDLE h =
        ::CreateFileW(platform::long_path_of(data).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = 40000;
    DWORD n = 0;
    EXPECT_TRUE(::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::WriteFile(h, "y", 1, &n, nullptr));
    ::CloseHandle(h);
    set_times(data, 130000000000000000ull, 131000000000000000ull);
  };
  auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().starts_with("删除原目录失败（可能被占用），已回滚，数据没有丢失：")) << moved.error();
  std::string edited(64 * 1024, 'x');
  edited[40000] = 'y';
  EXPECT_EQ(marsolin::testing::read_text(data), edited);
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_TRUE(records().empty());
}

// A program makes its file again the moment the move takes it (once the
// removal's handle lets go of the name): the rollback still puts every
// other file back, keeps what the program made, sets the moved copy beside
// it, and nothing is left for the record to hold.
TEST_F(Moves, AProgramThatMakesItsFileAgainStrandsNothing) {
  fill_tree(source_);
  for (int i = 0; i < 40; ++i) write_text(source_ / L"many" / (L"n" + std::to_wstring(i) + L".txt"), "n");
  auto expected = tree_of(source_);
  auto services = engine_services();
  fs::path first;
  bool made_again = false;
  services.at_step = [&](std::string_view step, const fs::path& at) {
    if (step != "source file removed") return;
    if (first.empty()) {
      first = at;
    } else if (!made_again) {
      write_text(first, "made again");
      made_again = true;
    }
  };
  auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  ASSERT_TRUE(made_again);
  ASSERT_FALSE(moved);
  const fs::path relative(first.native().substr(source_.native().size() + 1));
  const fs::path beside =
      relative.parent_path() / (relative.stem().native() + L"（迁移副本）" + relative.extension().native());
  EXPECT_TRUE(moved.error().starts_with("删除原目录失败（可能被占用），已回滚，数据没有丢失：")) << moved.error();
  EXPECT_NE(moved.error().find(text(source_ / beside)), std::string::npos) << moved.error();
  expected[text(beside)] = expected.at(text(relative));
  expected[text(relative)] = "0:made again";
  EXPECT_EQ(tree_of(source_), expected);
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_TRUE(records().empty());
}

// Win32 trims a trailing dot or space from a name in a plain path, which
// would then name a sibling ("a." becomes "a"): each such entry is copied,
// checked, removed and brought back as itself, as Linux sees it.
TEST_F(Moves, NamesEndingInADotOrASpaceMoveAsThemselves) {
  write_text(source_ / L"a", "plain a");
  write_text(source_ / L"a.", "dotted a");
  write_text(source_ / L"b ", "spaced b");
  ASSERT_EQ(platform::create_new_folder(source_ / L"dir."), 0u);
  write_text(source_ / L"dir." / L"x.txt", "x");
  const std::string before = host_view(source_, dir_.path());
  ASSERT_NE(before.find("./a."), std::string::npos) << before;
  ASSERT_NE(before.find("./b "), std::string::npos) << before;
  auto moved = move(source_, target_);
  ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
  EXPECT_EQ(host_view(target_, dir_.path()), before);
  auto restored = restore(records().at(0).id);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
  EXPECT_EQ(host_view(source_, dir_.path()), before);
}

// A copy of the program with another data directory moving on the same
// volume: this move waits for it to end before it takes a step.
TEST_F(Moves, AMoveWaitsForOneOnTheSameVolumeWithAnotherDataDirectory) {
  write_text(source_ / L"a.txt", "a");
  std::vector<std::string> order;
  std::mutex order_lock;
  auto note = [&](std::string what) {
    std::lock_guard guard(order_lock);
    order.push_back(std::move(what));
  };
  // Other tests' moves on this volume may hold it a while: wait our turn,
  // and never leave the main thread waiting for a lock that was not taken.
  std::promise<std::string> taken;
  std::thread other([&] {
    auto held = platform::lock_file(source_.root_path() / L"folder moves", std::chrono::minutes(5));
    taken.set_value(held ? std::string() : held.error());
    if (!held) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    note("other ended");
  });
  if (auto failed = taken.get_future().get(); !failed.empty()) {
    other.join();
    FAIL() << failed;
  }
  auto services = engine_services();
  services.at_step = [&](std::string_view step, const fs::path&) {
    if (step == "recorded") note("recorded");
  };
  auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
  other.join();
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(order, (std::vector<std::string>{"other ended", "recorded"}));
}

TEST_F(Moves, AMoveThatCannotBeRecordedLeavesTheSourceAlone) {
  fill_tree(source_);
  auto before = tree_of(source_);
  ASSERT_TRUE(platform::make_dirs(fixture_.data().current() / L"migration_records.json"));
  auto answer = move(source_, target_);
  EXPECT_TRUE(error_of(answer).starts_with("迁移记录无法读取，未迁移：")) << error_of(answer);
  EXPECT_EQ(tree_of(source_), before);
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_EQ(links_->made, 0);
}

TEST_F(Moves, HostilePathsAreRefusedBeforeAnythingChanges) {
  write_text(source_ / L"a.txt", "a");
  fs::path windows_link = dir_ / L"winlink";
  marsolin::testing::make_dir_link(L"C:\\windows", windows_link);
  fs::path source_link = dir_ / L"srclink";
  marsolin::testing::make_dir_link(source_, source_link);
  fs::path data = fixture_.data().current();
  ASSERT_TRUE(platform::make_dirs(data));
  const std::string sys_refusal = "这是系统目录或磁盘根目录，不能整个迁移：";
  struct Case {
    std::string source;
    std::string target;
    std::string answer_start;
  };
  const std::string src = text(source_), tgt = text(target_);
  const Case cases[] = {
      {"C:\\", tgt, sys_refusal},
      {"C:\\windows\\temp", tgt, sys_refusal},
      {text(windows_link / L"temp"), tgt, sys_refusal},
      {"C:\\Program Files", tgt, sys_refusal},
      {"C:\\ProgramData", tgt, sys_refusal},
      {"C:\\users", tgt, sys_refusal},
      {text(data.parent_path()), tgt, sys_refusal},
      {text(data), tgt, sys_refusal},
      {"Tool", tgt, sys_refusal},
      {text(dir_ / L"x" / L".." / L"Tool"), tgt, sys_refusal},
      {src + ":stream", tgt, sys_refusal},
      {"\\\\.\\" + src, tgt, sys_refusal},
      {"\\\\localhost\\c$\\x", tgt, sys_refusal},
      {src, "other\\Tool", "目标位置不能使用"},
      {src, tgt + ":s", "目标位置不能使用"},
      {src, text(dir_ / L"x" / L".." / L"other"), "目标位置不能使用"},
      {src, src, "目标位置已存在同名目录"},
      {src, src + "\\inner", "目标位置在源目录里面"},
      {src, text(source_link / L"inner"), "目标位置在源目录里面"},
      {src, text(dir_.path()), "目标位置已存在同名目录"},
      {text(dir_ / L"missing"), tgt, "源目录不存在"},
      {text(source_ / L"a.txt"), tgt, "源目录不存在"},
  };
  for (const auto& c : cases) {
    auto answer =
        call(ipc::command_table(), "migrate_directory", Json{{"source", c.source}, {"target", c.target}}, app_);
    EXPECT_TRUE(error_of(answer).starts_with(c.answer_start))
        << c.source << " -> " << c.target << ": " << error_of(answer);
  }
  EXPECT_EQ(tree_of(source_), (std::map<std::string, std::string>{{"a.txt", "0:a"}}));
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_EQ(links_->made, 0);
}

// A folder no plan lists is refused before anything is made or moved.
TEST_F(Moves, OnlyWhatThePlanOffersMoves) {
  fs::path vendor = dir_ / L"unlisted";
  fs::path data = vendor / L"Data";
  write_text(data / L"a.txt", "a");
  fs::path target = dir_ / L"other drive" / L"Data";
  auto before = tree_of(data);
  auto answer =
      call(ipc::command_table(), "migrate_directory", Json{{"source", text(data)}, {"target", text(target)}}, app_);
  const auto after = tree_of(data);
  const bool linked = platform::is_link_path(data);
  (void)platform::remove_tree(vendor);
  EXPECT_EQ(error_of(answer), "迁移计划里没有这个目录，不能迁移：" + text(data));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(linked);
  EXPECT_FALSE(platform::path_exists(target));
  EXPECT_FALSE(platform::path_exists(target.parent_path())) << "nothing is made before the refusal";
  EXPECT_EQ(links_->made, 0);
  EXPECT_TRUE(records().empty());
}

// Where only administrators write, nothing moves in, and only what a
// program's HKLM registration names moves out: HKCU and the custom-folder
// list are the user's to write. The program folder is 50 MiB (sparse), so
// the app scan would list it.
TEST_F(Moves, WhereOnlyAdministratorsWriteNothingMovesInAndOnlyHklmProgramsMoveOut) {
  write_text(source_ / L"a.txt", "a");
  const std::wstring own = L"marsolin-move-" + std::to_wstring(::GetCurrentProcessId());
  const fs::path into = fs::path(L"C:\\Program Files") / own / L"Tool";
  auto answer = move(source_, into);
  EXPECT_TRUE(error_of(answer).starts_with("目标位置不能使用（位于受保护位置 c:\\program files）")) << error_of(answer);
  EXPECT_FALSE(platform::path_exists(into.parent_path()));
  EXPECT_EQ(tree_of(source_), (std::map<std::string, std::string>{{"a.txt", "0:a"}}));

  // Removed from Linux, before and after: the moved folder is then a host link.
  struct Cleanup {
    fs::path folder;
    void remove() const {
      (void)marsolin::testing::run_host_program("/bin/rm", {"-rf", marsolin::testing::unix_path_of(folder)});
      for (int i = 0; i < 1000 && platform::path_exists(folder); ++i) ::Sleep(10);
    }
    ~Cleanup() {
      marsolin::testing::remove_test_keys();
      remove();
    }
  } cleanup{fs::path(L"C:\\ProgramData") / own};
  cleanup.remove();
  const fs::path vendor = cleanup.folder / L"Vendor";
  ASSERT_TRUE(test_support::make_sized_file(vendor / L"app.bin", 52'428'800));
  write_text(vendor / L"settings.ini", "x");
  const fs::path target = dir_ / L"other drive" / L"Vendor";
  auto register_in = [&](const wchar_t* hive) {
    marsolin::testing::RegFile reg;
    reg.key(std::wstring(hive) + L"\\" + marsolin::testing::k_hklm_uninstall + L"\\" +
            platform::to_wide(marsolin::testing::test_id(platform::to_utf8(hive))))
        .text(L"DisplayName", platform::to_wide(marsolin::testing::test_id("vendor")))
        .text(L"InstallLocation", vendor.native());
    ASSERT_EQ(reg.import(dir_ / L"vendor.reg"), 0);
  };
  register_in(L"HKEY_CURRENT_USER");
  const auto before = tree_of(vendor);
  answer = move(vendor, target);  // listed as a custom folder too
  EXPECT_EQ(error_of(answer), "这个目录在系统目录里，只有在本机范围（HKLM）登记过的软件目录才能迁移：" + text(vendor));
  EXPECT_EQ(tree_of(vendor), before);
  EXPECT_FALSE(platform::path_exists(target));
  EXPECT_EQ(links_->made, 0);
  EXPECT_TRUE(records().empty());

  register_in(L"HKEY_LOCAL_MACHINE");
  answer = move(vendor, target);
  ASSERT_TRUE(answer.reply && answer.reply->ok) << error_of(answer);
  EXPECT_TRUE(platform::is_link_path(vendor));
  EXPECT_EQ(tree_of(target), before);
}

// A folder only administrators can change, or one kept from other users (a
// profile's own folders), keeps its whole list, inherited entries included,
// as its own protected one, and the copy is held to it. Wine keeps neither
// owner nor list (it shows mode bits, the user as owner), so the source's
// list is read through a seam and the copy can never match: the move is
// undone. A volume without lists is refused before anything is copied.
TEST_F(Moves, AFolderWhoseListGuardsItKeepsItsListOrDoesNotMove) {
  using platform::AclEntry;
  struct Case {
    const char* what;
    platform::AccessFacts facts;
    std::string lost;
  };
  const Case cases[] = {
      {"only administrators change it",
       {"S-1-5-32-544",
        true,
        {{AclEntry::Kind::allow, "S-1-5-18", 0x1f01ff, false},
         {AclEntry::Kind::allow, "S-1-5-32-544", 0x1f01ff, false},
         {AclEntry::Kind::allow, "S-1-5-32-545", 0x1200a9, false}}},
       "只有管理员能改动的权限"},
      {"only its owner reads it",
       {"S-1-5-21-1-2-3-1001",
        true,
        {{AclEntry::Kind::allow, "S-1-5-21-1-2-3-1001", 0x1f01ff, false},
         {AclEntry::Kind::allow, "S-1-5-18", 0x1f01ff, false},
         {AclEntry::Kind::allow, "S-1-5-32-544", 0x1f01ff, false}}},
       "不让其他用户读取的权限"},
  };
  fill_tree(source_);
  const auto before = tree_of(source_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto services = engine_services();
    std::vector<fs::path> asked;
    services.access_facts = [&](const fs::path& p) -> Result<platform::AccessFacts> {
      asked.push_back(p);
      return c.facts;
    };
    auto moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().starts_with(text(target_) + " 的所有者")) << moved.error();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(platform::path_compare_form(text(asked[0])), platform::path_compare_form(text(source_)));
    EXPECT_EQ(tree_of(source_), before);
    EXPECT_FALSE(platform::path_exists(target_));
    EXPECT_EQ(links_->made, 0);
    EXPECT_TRUE(records().empty());

    ASSERT_TRUE(platform::make_dirs(target_.parent_path()));
    services.volume_holds = [&](const fs::path& p) -> Result<platform::VolumeHolds> {
      if (platform::path_contains(text(target_.parent_path()), text(p)))
        return platform::VolumeHolds{false, false, "FAT32"};
      return platform::VolumeHolds{false, true, "NTFS"};
    };
    moved = migrate_directory(text(source_), text(target_), std::nullopt, services);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(),
              "目标位置的文件系统（FAT32）无法保存" + c.lost + "，迁移过去会丢失，原目录未改动：" + text(source_));
    EXPECT_EQ(tree_of(source_), before);
    EXPECT_FALSE(platform::path_exists(target_));
  }
}

// Elevated, moving another account's folder would hand this user its
// files; where a link in its parents leads counts as much as its name.
TEST_F(Moves, AFolderInAnotherAccountsProfileDoesNotMove) {
  const fs::path ann = dir_ / L"Ann";
  write_text(ann / L"Documents" / L"tax.txt", "tax");
  marsolin::testing::make_dir_link(ann, dir_ / L"way in");
  auto services = engine_services();
  services.places.profiles.profile_roots.push_back(platform::path_compare_form(text(ann)));
  const auto before = tree_of(dir_.path());
  for (const fs::path& source : {ann / L"Documents", dir_ / L"way in" / L"Documents"}) {
    auto moved = migrate_directory(text(source), text(target_), std::nullopt, services);
    ASSERT_FALSE(moved) << text(source);
    EXPECT_EQ(moved.error(), std::string(k_other_profile_refusal) + "：" + text(source));
  }
  EXPECT_EQ(tree_of(dir_.path()), before);
  EXPECT_TRUE(records().empty());
}

TEST_F(Moves, ATreeHoldingAnEarlierMoveIsRefused) {
  fs::path inner = source_ / L"inner";
  write_text(inner / L"x.txt", "x");
  write_text(source_ / L"a.txt", "a");
  auto first = move(inner, dir_ / L"other drive" / L"inner");
  ASSERT_TRUE(first.reply && first.reply->ok) << error_of(first);
  auto refused = move(source_, target_);
  EXPECT_TRUE(error_of(refused).starts_with("这个目录里有之前迁移过的")) << error_of(refused);
  EXPECT_FALSE(platform::path_exists(target_));
  // The same holds for the data folder a restore would copy back.
  fs::path data = dir_ / L"other drive" / L"inner";
  write_text(data / L"deeper" / L"d.txt", "d");
  auto inside = move(data / L"deeper", dir_ / L"other drive" / L"deeper");
  ASSERT_TRUE(inside.reply && inside.reply->ok) << error_of(inside);
  auto restore_refused = restore(records().at(0).id);
  EXPECT_NE(error_of(restore_refused).find("里有之前迁移过的"), std::string::npos) << error_of(restore_refused);
  EXPECT_TRUE(platform::is_link_path(inner));
}

// A folder link made by Windows code; Wine 8 makes none (its call does
// nothing), so the row is then left out and says so.
bool make_windows_link(const fs::path& target, const fs::path& link) {
  ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  DWORD a = ::GetFileAttributesW(link.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Only folder links stand for links here: a host link to a file reads as a
// plain file under Wine, and deleting it deletes the file it leads to.
// Windows keeps three junctions of its own in a profile's Documents for
// older programs ("My Music" leading to the profile's Music, …), hidden and
// system, listing denied to everyone. A move carries them as links, made
// again at the target with their targets, attributes and permissions, and
// the restore brings them back; the folders they lead to are never touched.
// Any other link, or one of these names that leads elsewhere or lacks the
// bits, still stops the move. The links are host links made from Linux;
// their own attributes and permissions live in the double, as Wine keeps
// none on a host link (setting them through it changes what it leads to).
TEST_F(Moves, DocumentsCarriesTheSystemsOwnLinksAndNoOther) {
  const fs::path profile = dir_ / L"Profile";
  const fs::path documents = profile / L"Documents";
  const fs::path target = dir_ / L"other drive" / L"Documents";
  write_text(documents / L"report.txt", "report");
  write_text(documents / L"Work" / L"plan.txt", "plan");
  const std::pair<const wchar_t*, const wchar_t*> k_links[] = {
      {L"My Music", L"Music"}, {L"My Pictures", L"Pictures"}, {L"My Videos", L"Videos"}};
  const platform::LinkFacts compat{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
                                   {"S-1-5-21-1-2-3-1001", "D:(D;;CC;;;WD)", true}};
  for (const auto& [name, folder] : k_links) {
    write_text(profile / folder / L"kept.txt", platform::to_utf8(folder));
    marsolin::testing::make_dir_link(profile / folder, documents / name);
    links_->point(documents / name, profile / folder);
    ASSERT_TRUE(links_->give_facts(documents / name, compat));
  }
  auto services = engine_services();
  services.places.profiles.profile_roots.push_back(platform::path_compare_form(text(profile)));
  services.places.profiles.own_roots.push_back(platform::path_compare_form(text(profile)));
  // Wine's volumes do not say they hold reparse points; NTFS does.
  services.volume_holds = [](const fs::path& p) -> Result<platform::VolumeHolds> {
    auto holds = platform::volume_holds(p);
    if (holds) holds->links = true;
    return holds;
  };
  const auto profile_before = tree_of(profile);
  const auto music_facts = platform::read_kept_facts(profile / L"Music").value();
  auto links_at = [&](const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& [name, folder] : k_links) {
      fs::path at = root / name;
      auto points = links_->target_of(at);
      auto facts = links_->facts_of(at);
      out[platform::to_utf8(name)] = !platform::is_link_path(at) || !points || !facts
                                         ? "<no link>"
                                         : platform::to_utf8(*points) + " " + std::to_string(facts->attributes) + " " +
                                               facts->security.owner + " " + facts->security.dacl;
    }
    return out;
  };
  const auto links_before = links_at(documents);
  ASSERT_EQ(links_before.at("My Music"), text(profile / L"Music") + " 6 S-1-5-21-1-2-3-1001 D:(D;;CC;;;WD)");

  auto moved = migrate_directory(text(documents), text(target), std::nullopt, services);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(platform::is_link_path(documents));
  EXPECT_EQ(links_at(target), links_before);
  EXPECT_EQ(marsolin::testing::read_text(target / L"Work" / L"plan.txt"), "plan");
  EXPECT_EQ(platform::read_kept_facts(profile / L"Music").value(), music_facts);

  auto restored = restore_migration(records().at(0).id, services);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_FALSE(restored->cleanup_warning) << *restored->cleanup_warning;
  EXPECT_FALSE(platform::is_link_path(documents));
  EXPECT_EQ(links_at(documents), links_before);
  EXPECT_FALSE(platform::path_exists(target));
  EXPECT_EQ(tree_of(profile), profile_before);
  EXPECT_EQ(platform::read_kept_facts(profile / L"Music").value(), music_facts);
  EXPECT_TRUE(records().empty());

  // One thing off at a time: each is an ordinary link and stops the move.
  const fs::path music = documents / L"My Music";
  write_text(dir_ / L"Elsewhere" / L"x.txt", "x");
  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
    fs::path named;
  };
  const Case cases[] = {
      {"another link", [&] { marsolin::testing::make_dir_link(dir_ / L"Elsewhere", documents / L"Other link"); },
       [&] { ASSERT_TRUE(links_->remove(documents / L"Other link")); }, documents / L"Other link"},
      {"leads elsewhere", [&] { links_->point(music, profile / L"Pictures"); },
       [&] { links_->point(music, profile / L"Music"); }, music},
      {"not system",
       [&] {
         ASSERT_TRUE(links_->give_facts(music, {FILE_ATTRIBUTE_HIDDEN, compat.security}));
       },
       [&] { ASSERT_TRUE(links_->give_facts(music, compat)); }, music},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    auto refused = migrate_directory(text(documents), text(target), std::nullopt, services);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "源目录中含有链接（目录联接或符号链接），无法安全迁移，原目录未改动：" + text(c.named));
    EXPECT_FALSE(platform::path_exists(target));
    EXPECT_TRUE(records().empty());
    c.mend();
  }
  EXPECT_EQ(links_at(documents), links_before);
}

// The junction left at the old path shows the folder's read-only, hidden
// and system bits (a desktop.ini's name and icon count only on such a
// folder), and a failed restore leaves it as it was. Wine keeps no
// read-only bit on a folder: what the folder reads is what is expected.
TEST_F(Moves, TheJunctionLeftBehindLooksAsTheFolderDid) {
  constexpr DWORD k_shown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (DWORD bits : {DWORD{0}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM},
                     DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(bits);
    write_text(source_ / L"desktop.ini", "[.ShellClassInfo]\r\nLocalizedResourceName=我的工具\r\n");
    set_attributes(source_ / L"desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (bits != 0) set_attributes(source_, bits);
    const DWORD shown = platform::read_kept_facts(source_).value().attributes & k_shown;
    ASSERT_EQ(shown & ~DWORD{FILE_ATTRIBUTE_READONLY}, bits & ~DWORD{FILE_ATTRIBUTE_READONLY});
    auto moved = move(source_, target_);
    ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
    ASSERT_TRUE(platform::is_link_path(source_));
    EXPECT_EQ(links_->facts_of(source_).value().attributes & k_shown, shown);

    const std::string id = records().at(0).id;
    {
      marsolin::testing::LockedFile held(target_ / L"desktop.ini");
      auto failed = restore(id);
      EXPECT_NE(error_of(failed).find("目录联接没有动过"), std::string::npos) << error_of(failed);
    }
    ASSERT_TRUE(platform::is_link_path(source_));
    EXPECT_EQ(links_->facts_of(source_).value().attributes & k_shown, shown);
    auto restored = restore(id);
    ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
    ASSERT_TRUE(::SetFileAttributesW(platform::long_path_of(source_).c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(::SetFileAttributesW(platform::long_path_of(source_ / L"desktop.ini").c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(::DeleteFileW(platform::long_path_of(source_ / L"desktop.ini").c_str()));
  }
}

TEST_F(Moves, ATreeHoldingLinksIsRefusedBeforeTheCopyAndNamesThem) {
  fs::path kept = dir_ / L"kept";
  write_text(kept / L"k.txt", "k");
  const std::string refusal = "源目录中含有链接（目录联接或符号链接），无法安全迁移，原目录未改动：";
  struct Case {
    std::wstring name;
    // Makes the tree's links; answers the names expected, empty when none could be made.
    std::function<std::vector<fs::path>(const fs::path&)> links;
    std::string more;  // what follows the named links
  };
  const Case cases[] = {
      {L"deep folder link",
       [&](const fs::path& root) {
         EXPECT_TRUE(platform::make_dirs(root / L"a" / L"b" / L"c"));
         marsolin::testing::make_dir_link(kept, root / L"a" / L"b" / L"c" / L"链接 dir");
         return std::vector<fs::path>{root / L"a" / L"b" / L"c" / L"链接 dir"};
       },
       ""},
      {L"seven links",
       [&](const fs::path& root) {
         std::vector<fs::path> out;
         EXPECT_TRUE(platform::make_dirs(root / L"many"));
         for (int i = 0; i < 7; ++i) {
           out.push_back(root / L"many" / (L"l" + std::to_wstring(i)));
           marsolin::testing::make_dir_link(kept, out.back());
         }
         return out;
       },
       "；…（共 7 个）"},
      {L"windows link",
       [&](const fs::path& root) {
         if (!make_windows_link(kept, root / L"winlink")) return std::vector<fs::path>{};
         return std::vector<fs::path>{root / L"winlink"};
       },
       ""},
  };
  const std::string kept_before = host_view(kept, dir_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.name));
    fs::path source = dir_ / c.name;
    write_text(source / L"a" / L"b" / L"data.bin", std::string(3000, 'd'));
    write_text(source / L"sub" / L"中文.txt", "汉字");
    auto links = c.links(source);
    if (links.empty()) {
      std::cout << "no link made by Windows code here: row left out\n";
      continue;
    }
    const std::string before = host_view(source, dir_.path());
    fs::path target = dir_ / L"links drive" / c.name;
    auto answer = move(source, target);
    const std::string error = error_of(answer);
    ASSERT_TRUE(error.starts_with(refusal)) << error;
    std::string named = error.substr(refusal.size());
    ASSERT_TRUE(named.ends_with(c.more)) << error;
    named.resize(named.size() - c.more.size());
    // Listing order is the file system's: each named once, five at most, all links.
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= named.size();) {
      auto next = named.find("；", at);
      if (next == std::string::npos) next = named.size();
      names.push_back(named.substr(at, next - at));
      at = next + std::string("；").size();
    }
    EXPECT_EQ(names.size(), std::min<std::size_t>(links.size(), 5)) << error;
    for (const auto& n : names) {
      EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << n;
      EXPECT_TRUE(std::any_of(links.begin(), links.end(), [&](const fs::path& l) { return text(l) == n; })) << n;
    }
    EXPECT_EQ(host_view(source, dir_.path()), before);
    EXPECT_TRUE(absent(dir_ / L"links drive"));
  }
  EXPECT_EQ(host_view(kept, dir_.path()), kept_before);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(links_->made, 0);
}

TEST_F(Moves, ARestoreOfACopyHoldingALinkIsRefusedBeforeAnythingChanges) {
  write_text(source_ / L"a.txt", "a");
  write_text(source_ / L"sub" / L"b.txt", "b");
  auto moved = move(source_, target_);
  ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
  fs::path kept = dir_ / L"kept";
  write_text(kept / L"k.txt", "k");
  marsolin::testing::make_dir_link(kept, target_ / L"sub" / L"planted");
  const std::string before = host_view(target_, dir_.path());
  const auto records_before = records();
  auto answer = restore(records_before.at(0).id);
  EXPECT_EQ(error_of(answer), "数据所在的 " + text(target_) +
                                  " 中含有链接（目录联接或符号链接），无法安全搬回，已停止恢复：" +
                                  text(target_ / L"sub" / L"planted"));
  EXPECT_TRUE(platform::is_link_path(source_));
  EXPECT_EQ(host_view(target_, dir_.path()), before);
  EXPECT_EQ(marsolin::testing::read_text(kept / L"k.txt"), "k");
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].id, records_before[0].id);
}

// Two records of one source, the earlier one the only note of where its
// data is (a restore whose relink failed): a new move of that source keeps
// it until the new move is final.
TEST_F(Moves, AnEarlierRecordOfTheSourceOutlivesANewMoveThatFails) {
  write_text(source_ / L"first.txt", "first");
  ASSERT_TRUE(move(source_, target_).reply->ok);
  const MigrationRecord earlier = records().at(0);
  // As such a restore leaves it: the junction gone, the record done.
  ASSERT_TRUE(links_->remove(source_));
  links_->mode = LinkDouble::Mode::fail;
  ASSERT_TRUE(absent(source_));
  const std::string data_view = host_view(target_, dir_.path());

  // The user starts the folder anew and moves it again; the link fails and
  // the data comes back.
  write_text(source_ / L"second.txt", "second");
  fs::path again = dir_ / L"third drive" / L"Tool";
  auto failed = move(source_, again);
  EXPECT_TRUE(error_of(failed).starts_with("创建目录联接失败，数据已搬回原位：")) << error_of(failed);
  auto now = records();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].id, earlier.id);
  EXPECT_EQ(now[0].target, text(target_));

  // The link fails and so does the copy back: the new copy is the only one
  // of the new data, so both records stand.
  std::optional<marsolin::testing::LockedFile> held_back;
  links_->before_make = [&] { held_back.emplace(again / L"second.txt"); };
  auto stuck = move(source_, again);
  EXPECT_TRUE(error_of(stuck).starts_with("创建目录联接失败，且回滚也失败。数据仍在 " + text(again)))
      << error_of(stuck);
  held_back.reset();
  links_->before_make = nullptr;
  now = records();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].id, earlier.id);
  EXPECT_EQ(now[1].source, text(source_));
  EXPECT_EQ(now[1].target, text(again));
  EXPECT_EQ(marsolin::testing::read_text(again / L"second.txt"), "second");
  EXPECT_EQ(host_view(target_, dir_.path()), data_view);
}

// A new move of a source drops an earlier record of it only once final, and
// only when the earlier target is gone: one still holding data (the user
// copied the folder back by hand and moved it again) stays listed beside it.
TEST_F(Moves, ANewMoveOfTheSourceReplacesTheEarlierRecordOnceFinal) {
  for (bool earlier_data_stays : {false, true}) {
    const fs::path source = dir_ / (earlier_data_stays ? L"Kept" : L"Gone");
    const fs::path target = dir_ / L"other drive" / source.filename();
    const fs::path old_target = dir_ / L"old" / source.filename();
    write_text(source / L"a.txt", "a");
    if (earlier_data_stays) write_text(old_target / L"only copy.txt", "only copy");
    MigrationRecords store(fixture_.data().current());
    MigrationRecord earlier = new_migration_record(std::nullopt, text(source), text(old_target), 1);
    earlier.id = "1-1";
    ASSERT_TRUE(store.save({earlier}));
    auto moved = move(source, target);
    ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
    auto now = records();
    ASSERT_EQ(now.size(), earlier_data_stays ? 2u : 1u);
    if (earlier_data_stays) {
      EXPECT_EQ(now[0].id, earlier.id);
      EXPECT_EQ(now[0].target, text(old_target));
      EXPECT_EQ(marsolin::testing::read_text(old_target / L"only copy.txt"), "only copy");
    }
    EXPECT_NE(now.back().id, earlier.id);
    EXPECT_EQ(now.back().target, text(target));
  }
}

// A records file held without share-read cannot be read, so it cannot be
// told from a list with moves in it: a move after it refuses before the
// source is touched, and the file stays byte for byte.
TEST_F(Moves, ARecordsFileThatCannotBeReadIsNeverWrittenOver) {
  write_text(source_ / L"a.txt", "a");
  MigrationRecords store(fixture_.data().current());
  MigrationRecord earlier = new_migration_record(std::nullopt, text(dir_ / L"Other"), text(dir_ / L"x" / L"Other"), 9);
  ASSERT_TRUE(store.save({earlier}));
  const std::string before = marsolin::testing::read_text(store.file());
  const auto tree_before = tree_of(source_);
  {
    platform::unique_handle held(::CreateFileW(platform::long_path_of(store.file()).c_str(), GENERIC_READ,
                                               FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    ASSERT_FALSE(platform::read_file(store.file())) << "the file is still readable";
    auto answer = move(source_, target_);
    EXPECT_TRUE(error_of(answer).starts_with("迁移记录无法读取，未迁移：")) << error_of(answer);
  }
  EXPECT_EQ(marsolin::testing::read_text(store.file()), before);
  EXPECT_EQ(tree_of(source_), tree_before);
  EXPECT_FALSE(platform::path_exists(target_));
  EXPECT_EQ(links_->made, 0);
}

using testing::Sleeper;

TEST_F(Moves, RunningProgramsBlockTheMoveAndTheRestore) {
  write_text(source_ / L"a.txt", "a");
  {
    Sleeper running(source_ / L"ToolSleeper.exe");
    auto answer = move(source_, target_);
    EXPECT_EQ(error_of(answer),
              "ToolSleeper.exe 正在运行，文件被占用无法复制。请先关闭它（可以右键任务栏图标退出），然后再试一次。");
  }
  auto moved = move(source_, target_);
  ASSERT_TRUE(moved.reply && moved.reply->ok) << error_of(moved);
  std::string id = records().at(0).id;
  {
    Sleeper running(target_ / L"DataSleeper.exe");
    EXPECT_EQ(error_of(restore(id)), "DataSleeper.exe 正在运行，文件被占用，没法搬回来。请先关闭它再试。");
  }
  {
    Sleeper running(dir_ / L"other drive" / L"Tool2" / L"BesideSleeper.exe");
    EXPECT_EQ(error_of(restore(id)), "BesideSleeper.exe 正在运行，文件被占用，没法搬回来。请先关闭它再试。");
  }
  EXPECT_TRUE(platform::is_link_path(source_));
  auto restored = restore(id);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << error_of(restored);
}

}  // namespace
}  // namespace marsolin::migration
