// Every engine refuses the hostile spellings of protected places, and the
// protected files are still there afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include "cleaner/cleaner_services.h"
#include "cleaner/delete_engine.h"
#include "cleaner/enhanced_delete.h"
#include "cleaner/leftover_safety.h"
#include "cleaner/measure.h"
#include "cleaner/permanent_delete.h"
#include "cleaner/shredder.h"
#include "scratch.h"

namespace marsolin::cleaner {
namespace {

using testing::on_disk;
using testing::Scratch;
using testing::utf8;

std::string env(const wchar_t* name) {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(name, buf, MAX_PATH);
  return platform::to_utf8(std::wstring(buf, n));
}

std::string short_form(const std::filesystem::path& p) {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetShortPathNameW(p.c_str(), buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? platform::to_utf8(std::wstring(buf, n)) : std::string();
}

// Runs the path through every engine; each must refuse it.
void expect_refused_everywhere(const CleanerServices& services, const std::string& path,
                               const PermanentDeleteEngine& leftovers) {
  SCOPED_TRACE(path);
  auto guarded = delete_paths_guarded(services, {path});
  ASSERT_EQ(guarded.failed_files.size(), 1u);
  EXPECT_EQ(guarded.failed_files[0].reason, "系统保护路径，禁止删除");

  auto ctx = new_enhanced_delete_context(services);
  auto enhanced = enhanced_delete_paths(*ctx, {path});
  ASSERT_EQ(enhanced.file_results.size(), 1u);
  ASSERT_TRUE(enhanced.file_results[0].failure_reason);
  EXPECT_EQ(enhanced.file_results[0].failure_reason->kind, DeleteFailureReason::Kind::SystemProtected);

  auto safety = check_permanent_delete_safety(leftovers, path, true);
  EXPECT_EQ(safety.kind, LeftoverSafety::Kind::InProtectedPath);
  auto permanent = permanent_delete_paths(leftovers, {path}, true);
  EXPECT_EQ(permanent.success_count + permanent.reboot_pending_count, 0u);

  for (const auto& r : shred_targets(services, {path})) {
    EXPECT_FALSE(r.success) << r.path;
    EXPECT_FALSE(r.deferred) << r.path;
    EXPECT_FALSE(r.error.empty()) << r.path;
  }
}

class HostilePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    system_probe_ = std::filesystem::path(L"C:\\Windows\\System32\\mg-probe\\probe.txt");
    program_probe_ = std::filesystem::path(L"C:\\Program Files\\mg probe long name\\probe.txt");
    ASSERT_TRUE(testing::write_bytes(system_probe_, "system"));
    ASSERT_TRUE(testing::write_bytes(program_probe_, "program"));
    services_.data_dir = [this]() -> Result<std::filesystem::path> { return data_.dir(); };
    leftovers_ = make_permanent_delete_engine(services_, data_.dir() / "leftover_whitelist.json");
  }
  void TearDown() override {
    EXPECT_EQ(testing::read_bytes(system_probe_), "system");
    EXPECT_EQ(testing::read_bytes(program_probe_), "program");
    platform::remove_tree(system_probe_.parent_path());
    platform::remove_tree(program_probe_.parent_path());
  }

  std::filesystem::path system_probe_, program_probe_;
  Scratch data_{L"data"};
  CleanerServices services_;
  PermanentDeleteEngine leftovers_;
};

TEST_F(HostilePaths, SpellingsOfSystemFilesRootsAndProfiles) {
  std::vector<std::string> paths = {
      "C:\\",
      "C:/",
      "C:",
      "\\\\?\\C:\\",
      "D:\\\\",
      "D:\\.",
      "C:\\Temp\\..\\Windows\\System32\\mg-probe\\probe.txt",
      "C:/Windows/System32/mg-probe/probe.txt",
      "\\\\?\\C:\\Windows\\System32\\mg-probe\\probe.txt",
      "c:\\WINDOWS\\system32\\MG-PROBE\\PROBE.TXT",
      "C:\\Windows\\System32\\mg-probe",
      "C:\\Users",
      "c:\\USERS\\",
      env(L"USERPROFILE"),
      env(L"USERPROFILE") + "\\",
      "C:\\Program Files\\mg probe long name\\probe.txt",
  };
  auto shortened = short_form(program_probe_);
  if (shortened.find('~') != std::string::npos) paths.push_back(shortened);
  for (const auto& p : paths) expect_refused_everywhere(services_, p, leftovers_);
}

FILETIME last_access(const std::filesystem::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) << utf8(p);
  return data.ftLastAccessTime;
}

// Reading a folder's entries moves its access time when it is older than
// the folder's change time (relatime), so an old one shows a listing.
void set_old_access(const std::filesystem::path& folder) {
  HANDLE h =
      ::CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << utf8(folder);
  SYSTEMTIME y2000{2000, 1, 6, 1, 0, 0, 0, 0};
  FILETIME old{};
  ::SystemTimeToFileTime(&y2000, &old);
  EXPECT_TRUE(::SetFileTime(h, nullptr, &old, nullptr));
  ::CloseHandle(h);
}

// A refused folder (a whole profile, say) is refused before anything walks it.
TEST_F(HostilePaths, TheGuardedDeleteWalksNoRefusedFolder) {
  auto top = system_probe_.parent_path();
  auto deeper = top / L"inner" / L"deeper";
  ASSERT_TRUE(testing::write_bytes(deeper / L"f.txt", "x"));
  set_old_access(deeper);
  auto before = last_access(deeper);

  auto guarded = delete_paths_guarded(services_, {utf8(top)});
  ASSERT_EQ(guarded.failed_files.size(), 1u);
  EXPECT_EQ(guarded.failed_files[0].reason, "系统保护路径，禁止删除");
  auto after = last_access(deeper);
  bool untouched = ::CompareFileTime(&after, &before) == 0;

  // Only where a walk shows in the access time does the check mean anything.
  EXPECT_EQ(measure_path(top.wstring(), UINT32_MAX).files, 2u);
  auto walked = last_access(deeper);
  if (::CompareFileTime(&walked, &before) == 0) GTEST_SKIP() << "this file system keeps no access times";
  EXPECT_TRUE(untouched) << "the refused folder was walked";
}

TEST_F(HostilePaths, RelativeAndDriveRelativeNeverReachTheDisk) {
  // The current folder holds a file of that name: a relative path must not find it.
  Scratch cwd(L"cwd");
  auto victim = cwd.file(L"victim.tmp", "stay");
  ASSERT_TRUE(::SetCurrentDirectoryW(cwd.dir().c_str()));
  for (std::string p : {"victim.tmp", ".\\victim.tmp", "C:victim.tmp", "\\marsolin-test\\nothing"}) {
    expect_refused_everywhere(services_, p, leftovers_);
  }
  ::SetCurrentDirectoryW(L"C:\\");
  EXPECT_EQ(testing::read_bytes(victim), "stay");
}

TEST_F(HostilePaths, LeftoverCheckGuardsTheParentOfAWhitelistedFolder) {
  Scratch apps(L"apps");
  auto kept = apps.dir() / L"Vendor" / L"Kept";
  testing::write_bytes(kept / L"settings.ini", "mine");
  ASSERT_TRUE(testing::write_bytes(data_.dir() / L"leftover_whitelist.json",
                                   "{\"version\":1,\"entries\":[{\"path\":" + Json(utf8(kept)).dump() +
                                       ",\"addedAt\":\"2024-01-01T00:00:00+00:00\"}]}"));
  auto engine = make_permanent_delete_engine(services_, data_.dir() / L"leftover_whitelist.json");
  for (auto p : {kept, kept / L"settings.ini", apps.dir() / L"Vendor", apps.dir()}) {
    auto text = utf8(p);
    for (auto spelling : {text, platform::to_utf8(platform::to_wide(text)) + "\\", "\\\\?\\" + text}) {
      EXPECT_EQ(check_permanent_delete_safety(engine, spelling, true).kind, LeftoverSafety::Kind::InProtectedPath)
          << spelling;
    }
  }
  auto result = permanent_delete_paths(engine, {utf8(apps.dir() / L"Vendor")}, true);
  EXPECT_EQ(result.failed_count, 1u);
  EXPECT_EQ(testing::read_bytes(kept / L"settings.ini"), "mine");
  // A sibling whose name merely begins the same is not protected by the entry.
  auto sibling = apps.file(L"Vendor\\KeptOld\\x.txt");
  EXPECT_EQ(check_permanent_delete_safety(engine, utf8(sibling.parent_path()), true).kind, LeftoverSafety::Kind::Safe);
}

TEST_F(HostilePaths, LeftoverCheckRefusesProfileAndDataRoots) {
  std::string profile = env(L"USERPROFILE");
  const std::string paths[] = {
      "C:\\Users",
      "C:\\Users\\",
      profile,
      "D:\\Users\\someone",
      profile + "\\AppData",
      profile + "\\AppData\\Local",
      profile + "\\AppData\\LocalLow",
      profile + "\\AppData\\Roaming",
      "C:\\ProgramData",
      "c:\\programdata\\",
  };
  for (const auto& p : paths) {
    EXPECT_EQ(check_permanent_delete_safety(leftovers_, p, true).kind, LeftoverSafety::Kind::InProtectedPath) << p;
  }
  EXPECT_EQ(check_permanent_delete_safety(leftovers_, profile + "\\AppData\\Local\\SomeApp", true).kind,
            LeftoverSafety::Kind::Safe);
}

}  // namespace
}  // namespace marsolin::cleaner
