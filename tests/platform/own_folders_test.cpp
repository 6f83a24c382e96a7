#include "platform/own_folders.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/own_folder_rules.h"
#include "platform/text.h"
#include "support/fixture.h"

// The links here are host symlinks made from inside the test (see
// support/fixture.h). Mount points and object-manager links cannot be made
// under Wine: the step rules below stand in for them.
namespace marsolin::platform {
namespace {

using testing::FixtureDir;
using testing::make_dir_link;
using testing::read_text;
using testing::write_text;
namespace fs = std::filesystem;

TEST(OwnFolderRules, AStepOnTheWayPassesOnlyAsARealFolderWhereItWasAskedFor) {
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    bool where_asked;
    StepVerdict verdict;
  };
  constexpr std::uint32_t k_dir = 0x10, k_reparse = 0x400;
  const Case cases[] = {
      {"plain folder", k_dir, 0, true, StepVerdict::go_on},
      {"plain file", 0x20, 0, true, StepVerdict::go_on},
      {"mount point or junction", k_dir | k_reparse, 0xA0000003, true, StepVerdict::link_on_the_way},
      {"symbolic link", k_dir | k_reparse, 0xA000000C, true, StepVerdict::link_on_the_way},
      {"Wine host symlink (tag 0)", k_dir | k_reparse, 0, true, StepVerdict::link_on_the_way},
      {"unknown tag", k_dir | k_reparse, 0x12345678, true, StepVerdict::link_on_the_way},
      {"link read from somewhere else", k_dir | k_reparse, 0xA0000003, false, StepVerdict::link_on_the_way},
      {"deduplicated file (data tag)", k_reparse, 0x80000013, true, StepVerdict::go_on},
      {"cloud placeholder folder (data tag)", k_dir | k_reparse, 0x9000001A, true, StepVerdict::go_on},
      {"real folder opened elsewhere", k_dir, 0, false, StepVerdict::elsewhere},
      {"data tag opened elsewhere", k_dir | k_reparse, 0x9000001A, false, StepVerdict::elsewhere},
  };
  for (const Case& c : cases) EXPECT_EQ(step_verdict(c.attributes, c.tag, c.where_asked), c.verdict) << c.what;
}

TEST(OwnFolderRules, TheNamesFromAHeldFolderToAPath) {
  using Names = std::optional<std::vector<std::wstring>>;
  struct Case {
    const wchar_t* folder;
    const wchar_t* path;
    Names names;
  };
  const Case cases[] = {
      {L"C:\\Data", L"C:\\Data", std::vector<std::wstring>{}},
      {L"C:\\Data", L"c:\\data\\Records\\a.json", std::vector<std::wstring>{L"Records", L"a.json"}},
      {L"C:\\Data", L"C:/Data/x", std::vector<std::wstring>{L"x"}},
      {L"C:\\Data", L"C:\\DataX\\a", std::nullopt},
      {L"C:\\Data", L"C:\\", std::nullopt},
      {L"C:\\Data", L"D:\\Data\\a", std::nullopt},
      {L"C:\\", L"C:\\a\\b", std::vector<std::wstring>{L"a", L"b"}},
      {L"\\\\srv\\share\\d", L"\\\\srv\\share\\d\\f", std::vector<std::wstring>{L"f"}},
      {L"C:\\数据", L"C:\\数据\\记录.json", std::vector<std::wstring>{L"记录.json"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names_below(c.folder, c.path), c.names) << to_utf8(c.path);
}

// A held folder, let go at the end of the test.
struct Held {
  fs::path folder;
  Result<FileIdentity> identity;
  explicit Held(fs::path f) : folder(std::move(f)), identity(hold_own_folder(folder)) {}
  ~Held() { let_go_own_folder(folder); }
};

TEST(HeldOwnFolder, WritesRenamesAndDeletesStillWork) {
  FixtureDir dir("own");
  fs::path data = dir / "data";
  Held held(data);  // made by the hold
  ASSERT_TRUE(held.identity) << held.identity.error();
  EXPECT_TRUE(is_folder(data));
  EXPECT_TRUE(holds_own_folder(data));

  ASSERT_TRUE(make_dirs(data / "records" / L"子目录"));
  ASSERT_TRUE(write_file_atomic(data / "records" / "a.json", "one"));
  ASSERT_TRUE(write_file_atomic(data / "records" / "a.json", "two"));  // replaced whole
  EXPECT_EQ(read_text(data / "records" / "a.json"), "two");
  ASSERT_TRUE(write_file(data / "config.json", "{}"));
  EXPECT_EQ(read_text(data / "config.json"), "{}");

  bool exists = false;
  ASSERT_TRUE(write_new_file(data / "records" / L"子目录" / "b.reg", "b", &exists));
  EXPECT_FALSE(exists);
  EXPECT_FALSE(write_new_file(data / "records" / L"子目录" / "b.reg", "again", &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(read_text(data / "records" / L"子目录" / "b.reg"), "b");

  ASSERT_TRUE(append_to_file(data / "log.txt", "1\n"));
  ASSERT_TRUE(append_to_file(data / "log.txt", "2\n"));
  EXPECT_EQ(read_text(data / "log.txt"), "1\n2\n");

  ASSERT_TRUE(rename_to_new(data / "records" / "a.json", data / "records" / L"子目录" / "c.json"));
  EXPECT_EQ(read_text(data / "records" / L"子目录" / "c.json"), "two");
  EXPECT_FALSE(rename_to_new(data / "log.txt", data / "config.json"));  // never replaces

  ASSERT_TRUE(delete_file(data / "config.json"));
  EXPECT_FALSE(path_exists(data / "config.json"));
  EXPECT_EQ(delete_file_code(data / "config.json"), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));

  // Nothing but what was written: no temporary file stays.
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(data / "records")) names.push_back(e.path().filename().native());
  EXPECT_EQ(names, std::vector<std::wstring>{L"子目录"});

  // The held folder is shared for everything but deletion: it cannot be renamed away.
  EXPECT_FALSE(::MoveFileExW(data.c_str(), (dir / "moved").c_str(), 0));
  let_go_own_folder(data);
  EXPECT_FALSE(holds_own_folder(data));
  EXPECT_TRUE(::MoveFileExW(data.c_str(), (dir / "moved").c_str(), 0)) << ::GetLastError();
}

// Each act below a held folder with a sub-folder on the way replaced by a
// link to a folder outside: refused, the link named, nothing made outside.
TEST(HeldOwnFolder, ALinkPlantedOnTheWayRefusesTheActAndIsNamed) {
  struct Act {
    const char* what;
    std::function<Result<void>(const fs::path& in_link)> act;
  };
  const Act acts[] = {
      {"atomic write", [](const fs::path& in) { return write_file_atomic(in / "r.json", "new"); }},
      {"write", [](const fs::path& in) { return write_file(in / "r.json", "new"); }},
      {"new file", [](const fs::path& in) { return write_new_file(in / "n.json", "new"); }},
      {"append", [](const fs::path& in) { return append_to_file(in / "r.json", "new"); }},
      {"make folders", [](const fs::path& in) { return make_dirs(in / "deeper" / "still"); }},
      {"delete", [](const fs::path& in) { return delete_file(in / "r.json"); }},
      {"rename", [](const fs::path& in) { return rename_to_new(in / "r.json", in / "renamed.json"); }},
  };
  for (const wchar_t* planted : {L"records", L"migration_journals\\nested"}) {
    for (const Act& a : acts) {
      FixtureDir dir("own-link");
      fs::path data = dir / "data", outside = dir / "outside";
      write_text(outside / "r.json", "outside");
      Held held(data);
      ASSERT_TRUE(held.identity) << held.identity.error();
      fs::path link = data / planted;
      ASSERT_TRUE(make_dirs(link.parent_path()));
      make_dir_link(outside, link);

      auto done = a.act(link);
      ASSERT_FALSE(done) << a.what << " went through " << to_utf8(planted);
      EXPECT_NE(done.error().find(to_utf8(link.native())), std::string::npos) << a.what << ": " << done.error();
      EXPECT_EQ(read_text(outside / "r.json"), "outside") << a.what;
      std::size_t in_outside = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(outside)) ++in_outside;
      EXPECT_EQ(in_outside, 1u) << a.what;
    }
  }
}

TEST(HeldOwnFolder, ALinkOnTheWayToTheFolderRefusesTheHoldAndEveryWriteBelowIt) {
  FixtureDir dir("own-hold");
  fs::path outside = dir / "outside", via = dir / "via";
  ASSERT_TRUE(make_dirs(outside));
  make_dir_link(outside, via);
  Held held(via / "data");
  ASSERT_FALSE(held.identity);
  EXPECT_NE(held.identity.error().find(to_utf8(via.native())), std::string::npos) << held.identity.error();
  auto written = write_file_atomic(via / "data" / "config.json", "{}");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find(to_utf8(via.native())), std::string::npos) << written.error();
  EXPECT_FALSE(path_exists(outside / "data"));
}

}  // namespace
}  // namespace marsolin::platform

namespace marsolin::platform {
namespace {

// A reader holding the file open (as another copy's list or a scanner does)
// for a moment must not fail a whole-file replace; one holding it for good
// fails it and leaves the old content whole, with no temporary file.
TEST(WholeFileReplace, WaitsOutAReaderOfAMomentAndFailsCleanlyOnOneThatStays) {
  FixtureDir dir("replace");
  fs::path data = dir / "data";
  Held held(data);
  ASSERT_TRUE(held.identity) << held.identity.error();
  ASSERT_TRUE(make_dirs(dir / "plain"));
  for (const fs::path& file : {data / "records.json", dir / "plain" / "records.json"}) {
    SCOPED_TRACE(to_utf8(file.native()));
    ASSERT_TRUE(write_file_atomic(file, "one"));
    HANDLE reader = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    std::thread closer([&] {
      ::Sleep(300);
      ::CloseHandle(reader);
    });
    auto written = write_file_atomic(file, "two");
    closer.join();
    EXPECT_TRUE(written) << written.error();
    EXPECT_EQ(read_text(file), "two");

    HANDLE stays = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(stays, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(write_file_atomic(file, "three"));
    ::CloseHandle(stays);
    EXPECT_EQ(read_text(file), "two");
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename().native());
    EXPECT_EQ(names, std::vector<std::wstring>{L"records.json"});
  }
}

}  // namespace
}  // namespace marsolin::platform
