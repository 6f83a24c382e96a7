#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace marsolin::platform {
namespace {

TEST(KnownFolders, TestOverrideAnswersAndFailsAndRestores) {
  auto real = local_app_data();
  ASSERT_TRUE(real) << real.error();
  override_known_folder(FOLDERID_LocalAppData, L"C:\\somewhere\\else");
  EXPECT_EQ(*local_app_data(), std::filesystem::path(L"C:\\somewhere\\else"));
  EXPECT_EQ(*documents_folder(), *known_folder(FOLDERID_Documents));  // others untouched
  override_known_folder(FOLDERID_LocalAppData, {});
  EXPECT_FALSE(local_app_data());
  clear_known_folder_overrides();
  EXPECT_EQ(*local_app_data(), *real);
}

TEST(RegistryOpen, ReportsTheSystemStatus) {
  LSTATUS status = ERROR_SUCCESS;
  EXPECT_FALSE(RegKey::open(HKEY_CURRENT_USER, L"Software\\MarsolinTest\\absent-key", KEY_READ, &status));
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RegKey::open(HKEY_CURRENT_USER, L"Software", KEY_READ, &status));
  EXPECT_EQ(status, ERROR_SUCCESS);
}

}  // namespace
}  // namespace marsolin::platform
