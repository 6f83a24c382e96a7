// Elevated, the start-up pieces take the user's places as judged: with the
// shell answering System32 and another account's profile (as an edited
// HKCU "User Shell Folders" would), the data directory, the copies of older
// data and web-view folders, the residue backups and the leftover scan all
// use the profile's own defaults, and nothing is made, copied or written in
// the places answered.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/startup.h"
#include "cleaner/user_places.h"
#include "data_dir/data_dir.h"
#include "ipc/services.h"
#include "platform/files.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "runtime/runtime.h"
#include "scanner/leftovers/folder_facts.h"
#include "scanner/registry/residue_backup.h"
#include "support/app_fixture.h"
#include "support/fixture.h"

namespace marsolin::app {
namespace {

namespace fs = std::filesystem;
using cleaner::UserPlace;
using testing::AppFixture;
using testing::Distribution;
using testing::read_text;
using testing::write_text;

std::wstring unique_name() {
  return L"marsolin-places-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64());
}

fs::path system_folder() {
  wchar_t buf[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  return fs::path(std::wstring(buf, n));
}

class HostileShellFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // Another account's profile with its program data and web-view cookies,
    // and a folder in System32: both only this test's.
    const std::wstring name = unique_name();
    other_ = fs::path(L"C:\\users") / name;
    in_system_ = system_folder() / name;
    write_text(other_local() / L"Corvalde" / L"install_history.json", "the other account's history");
    write_text(other_local() / L"com.internal.corvalde" / L"EBWebView" / L"Cookies", "the other account's cookies");
    ASSERT_TRUE(platform::make_dirs(other_ / L"Documents"));
  }
  void TearDown() override {
    EXPECT_FALSE(platform::path_exists(in_system_)) << "made in System32";
    EXPECT_FALSE(platform::path_exists(other_local() / L"Corvalde" / L"data"));
    EXPECT_FALSE(platform::path_exists(other_ / L"Documents" / L"Corvalde"));
    EXPECT_EQ(read_text(other_local() / L"Corvalde" / L"install_history.json"), "the other account's history");
    (void)platform::remove_tree(in_system_);
    (void)platform::remove_tree(other_);
  }

  fs::path other_local() const { return other_ / L"AppData" / L"Local"; }

  // What the shell would answer after the user's programs edited its folders.
  cleaner::UserPlaceSources sources(const fs::path& profile) const {
    cleaner::UserPlaceSources s;
    s.elevated = true;
    s.listed_profile = [profile]() -> Result<fs::path> { return profile; };
    s.shell_answer = [this](UserPlace place) -> Result<fs::path> {
      switch (place) {
        case UserPlace::local_app_data: return local_answer;
        case UserPlace::roaming_app_data: return other_ / L"AppData" / L"Roaming";
        case UserPlace::documents: return other_ / L"Documents";
        case UserPlace::desktop: break;
      }
      return in_system_;
    };
    return s;
  }

  fs::path other_, in_system_;
  fs::path local_answer;
};

TEST_F(HostileShellFolders, AnInstalledCopyKeepsItsDataAndBackupsInTheProfilesDefaults) {
  AppFixture f(Distribution::installed_uninstaller, "places");
  const fs::path profile = f.root() / L"profile";
  local_answer = in_system_;
  auto places = std::make_shared<const cleaner::UserPlaces>(cleaner::read_user_places(sources(profile)));

  runtime::Installation copy = f.installation();
  ipc::Services services;
  use_user_places(places, copy, services);
  data_dir::DataDirectory data(copy);
  EXPECT_EQ(data.current(), profile / L"AppData\\Local\\Corvalde\\data");
  EXPECT_EQ(registry::registry_backup_dir(services.documents_folder),
            profile / L"Documents" / L"Corvalde" / L"RegistryBackups");

  std::vector<fs::path> roots;
  for (const auto& root : scanner::leftovers::leftover_scan_roots(services.leftovers)) roots.push_back(root.path);
  EXPECT_NE(std::find(roots.begin(), roots.end(), profile / L"AppData\\Local"), roots.end());
  EXPECT_NE(std::find(roots.begin(), roots.end(), profile / L"AppData\\Roaming"), roots.end());
  for (const auto& root : roots) {
    EXPECT_FALSE(platform::path_contains(platform::to_utf8(other_.native()), platform::to_utf8(root.native())))
        << platform::to_utf8(root.native());
  }
  ASSERT_TRUE(services.ai_models.profile_folder);
  EXPECT_EQ(services.ai_models.profile_folder(), profile);
}

TEST_F(HostileShellFolders, APortableCopyCopiesNoOtherAccountsDataOrCookies) {
  AppFixture f(Distribution::portable_marker, "places");
  const fs::path profile = f.root() / L"profile";
  local_answer = other_local();
  auto places = std::make_shared<const cleaner::UserPlaces>(cleaner::read_user_places(sources(profile)));

  runtime::Installation copy = f.installation();
  ipc::Services services;
  use_user_places(places, copy, services);
  const fs::path webview = f.exe_dir / L"webview";
  ASSERT_EQ(runtime::init_runtime(copy), webview);
  data_dir::DataDirectory data(copy);
  EXPECT_EQ(data.current(), f.portable_data());
  EXPECT_FALSE(platform::path_exists(webview / L"EBWebView" / L"Cookies"));
  EXPECT_FALSE(platform::path_exists(f.portable_data() / L"install_history.json"));
}

}  // namespace
}  // namespace marsolin::app
