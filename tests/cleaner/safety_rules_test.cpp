// The fixed rules over path texts: which paths are protected, critical, in a
// cache or temporary area, and how a path's shape is read.
#include <gtest/gtest.h>

#include "cleaner/path_form.h"
#include "cleaner/safety_constants.h"

namespace marsolin::cleaner {
namespace {

TEST(SafetyRules, ProtectedPrefixWithCacheWaiver) {
  struct Case {
    const char* lowered;
    bool protected_;
  };
  const Case cases[] = {
      {"c:\\windows\\system32\\drivers\\x.sys", true},
      {"d:\\windows\\system32\\x.sys", false},
      {"c:\\windows\\system32\\d3d_cache\\x.bin", false},
      {"c:\\windows\\system32\\d3d_cacheold\\x.bin", true},
      {"c:\\programdata\\microsoft\\windows defender\\scans\\history\\service\\detectionhistory", false},
      {"c:\\programdata\\microsoft\\windows defender\\scans\\history", true},
      {"c:/program files/app", false},  // the prefix test itself folds nothing
      {"c:\\program files (x86)", true},
      {"c:\\program filesx\\a", true},
      {"c:\\windows\\information", true},
      {"c:\\recoveryold", true},
      {"c:\\windows\\temp\\x.log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_protected_prefix(c.lowered), c.protected_) << c.lowered;
}

TEST(SafetyRules, AllowedSystemCacheNeedsADriveColonAndABoundary) {
  EXPECT_TRUE(is_allowed_system_cache("C:/ProgramData/Microsoft/Windows/WER/ReportQueue/x"));
  EXPECT_TRUE(is_allowed_system_cache("\\\\?\\c:\\windows\\system32\\d3d_cache"));
  EXPECT_FALSE(is_allowed_system_cache("\\windows\\system32\\d3d_cache"));
  EXPECT_FALSE(is_allowed_system_cache("c:\\x\\windows\\system32\\d3d_cache"));
  EXPECT_FALSE(is_allowed_system_cache("c:\\windows\\system32\\d3d_cache2"));
}

TEST(SafetyRules, CriticalNameIsTheWholeLastComponent) {
  EXPECT_TRUE(is_critical_name("e:\\data\\ntuser.dat"));
  EXPECT_TRUE(is_critical_name("c:\\a\\msg.db\\"));
  EXPECT_TRUE(is_critical_name("c:\\a\\desktop.ini\\."));
  EXPECT_FALSE(is_critical_name("c:\\a\\ntuser.dat.log1"));
  EXPECT_FALSE(is_critical_name("c:\\a\\msg.db-wal"));
  EXPECT_FALSE(is_critical_name("c:\\msg.db\\.."));
  EXPECT_FALSE(is_critical_name("c:\\"));
}

TEST(SafetyRules, CleanableScopeAndExtensions) {
  struct Case {
    const char* lowered;
    bool in_scope;
  };
  const Case cases[] = {
      {"c:\\users\\u\\documents\\templates\\a.docx", true},
      {"c:\\data\\report.log", true},
      {"c:\\data\\x.dmp", true},
      {"c:\\data\\trace.etl", true},
      {"c:\\data\\.log", true},
      {"c:\\data\\.hidden", false},
      {"c:\\data\\notes.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_in_cleanable_scope(c.lowered), c.in_scope) << c.lowered;
}

TEST(SafetyRules, EscalationAreaLooksAtTheFirstOccurrenceOnly) {
  EXPECT_FALSE(is_escalation_area("c:\\temp2\\temp\\x.log"));
  EXPECT_TRUE(is_escalation_area("C:/Users/u/AppData/Local/Temp/x.tmp"));
  EXPECT_TRUE(is_escalation_area("D:\\x\\$Recycle.Bin"));
  EXPECT_FALSE(is_escalation_area("c:\\users\\u\\pictures\\x.tmp"));
}

TEST(SafetyRules, WindowsSystemFilesRootsAndUserFolders) {
  EXPECT_TRUE(is_windows_system_file("d:\\backup\\windows\\old.dll"));
  EXPECT_FALSE(is_windows_system_file("c:\\windows\\temp\\x.log"));
  EXPECT_TRUE(is_drive_root_text("c:\\"));
  EXPECT_FALSE(is_drive_root_text("c:\\a"));
  EXPECT_TRUE(ends_with_user_folder("c:\\users\\u\\documents\\"));
  EXPECT_TRUE(ends_with_user_folder("d:\\documents"));
  EXPECT_FALSE(ends_with_user_folder("c:\\users\\u\\documents\\x.txt"));
}

TEST(PathForm, ShapesAndPrefixes) {
  struct Case {
    const char* given;
    PathForm form;
    const char* text;
  };
  const Case cases[] = {
      {"C:\\x", PathForm::absolute, "C:\\x"},
      {"C:/x/y", PathForm::absolute, "C:\\x\\y"},
      {"C:\\", PathForm::absolute, "C:\\"},
      {"C:", PathForm::drive_relative, "C:"},
      {"C:x", PathForm::drive_relative, "C:x"},
      {"\\x", PathForm::root_relative, "\\x"},
      {"x\\y", PathForm::relative, "x\\y"},
      {"", PathForm::relative, ""},
      {"\\\\?\\C:\\x", PathForm::absolute, "C:\\x"},
      {"\\\\?\\C:", PathForm::absolute, "C:\\"},
      {"\\\\.\\C:\\x", PathForm::absolute, "C:\\x"},
      {"\\\\?\\UNC\\srv\\share\\x", PathForm::absolute, "\\\\srv\\share\\x"},
      {"\\\\srv\\share", PathForm::absolute, "\\\\srv\\share"},
      {"\\\\srv", PathForm::device, "\\\\srv"},
      {"\\\\.\\PhysicalDrive0", PathForm::device, "PhysicalDrive0"},
      {"\\\\?\\Volume{1234}\\x", PathForm::device, "Volume{1234}\\x"},
  };
  for (const auto& c : cases) {
    auto t = read_path_text(c.given);
    EXPECT_EQ(t.form, c.form) << c.given;
    EXPECT_EQ(t.text, c.text) << c.given;
  }
}

TEST(PathForm, VolumeRootsAndTrimming) {
  EXPECT_TRUE(is_volume_root("C:\\"));
  EXPECT_TRUE(is_volume_root("\\\\srv\\share"));
  EXPECT_TRUE(is_volume_root("\\\\srv\\share\\"));
  EXPECT_FALSE(is_volume_root("\\\\srv\\share\\x"));
  EXPECT_FALSE(is_volume_root("C:\\x"));
  EXPECT_EQ(trim_trailing_separators("C:\\"), "C:\\");
  EXPECT_EQ(trim_trailing_separators("C:\\a\\\\"), "C:\\a");
  EXPECT_EQ(trim_trailing_separators("\\\\srv\\share\\"), "\\\\srv\\share");
}

TEST(PathForm, ProfileStructure) {
  ProfileLayout layout{{"e:\\profiles"}, {"f:\\home\\bob"}, {}};
  struct Case {
    const char* lowered;
    bool users, profile, top, app_data;
  };
  const Case cases[] = {
      {"c:\\users", true, false, false, false},
      {"d:\\users", true, false, false, false},
      {"e:\\profiles", true, false, false, false},
      {"c:\\users\\ann", false, true, false, false},
      {"e:\\profiles\\ann", false, true, false, false},
      {"f:\\home\\bob", false, true, false, false},
      {"c:\\users\\ann\\documents", false, false, true, false},
      {"f:\\home\\bob\\appdata", false, false, true, true},
      {"c:\\users\\ann\\appdata\\locallow", false, false, false, true},
      {"c:\\users\\ann\\appdata\\roaming", false, false, false, true},
      {"c:\\users\\ann\\appdata\\local\\temp", false, false, false, false},
      {"c:\\users\\ann\\documents\\x", false, false, false, false},
      {"c:\\data\\users", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_users_root(c.lowered, layout), c.users) << c.lowered;
    EXPECT_EQ(is_profile_root(c.lowered, layout), c.profile) << c.lowered;
    EXPECT_EQ(is_profile_top_folder(c.lowered, layout), c.top) << c.lowered;
    EXPECT_EQ(is_app_data_root(c.lowered, layout), c.app_data) << c.lowered;
  }
}

// Another account's profile, anywhere inside it, is never this user's to move.
TEST(PathForm, AnotherAccountsProfile) {
  const ProfileLayout layout{{"e:\\profiles"},
                             {"f:\\home\\bob", "c:\\users\\me", "c:\\users\\public"},
                             {"c:\\users\\me", "c:\\users\\public"}};
  const std::pair<const char*, bool> cases[] = {
      {"c:\\users\\me\\documents", false},
      {"c:\\users\\me", false},
      {"c:\\users\\public\\videos", false},
      {"c:\\users\\ann", true},
      {"c:\\users\\ann\\documents\\tax", true},
      {"d:\\users\\ann\\games", true},
      {"e:\\profiles\\ann\\x", true},
      {"f:\\home\\bob\\downloads", true},
      {"c:\\users\\meow\\x", true},
      {"c:\\users", false},
      {"c:\\games\\steam", false},
      {"c:\\data\\users\\x", false},
  };
  for (const auto& [lowered, other] : cases) EXPECT_EQ(in_other_profile(lowered, layout), other) << lowered;
}

}  // namespace
}  // namespace marsolin::cleaner
