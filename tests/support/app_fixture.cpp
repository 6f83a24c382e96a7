#include "support/app_fixture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "data_dir/data_dir.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/system_facts.h"
#include "runtime/runtime.h"
#include "support/test_admin_home.h"

namespace marsolin::testing {

namespace fs = std::filesystem;

class AppFixture::Facts final : public platform::SystemFacts {
 public:
  explicit Facts(AppFixture& owner) : owner_(owner) {}
  Result<bool> is_admin_member() override { return platform::real_system_facts().is_admin_member(); }
  bool is_elevated() override { return platform::real_system_facts().is_elevated(); }
  Result<fs::path> executable_path() override {
    if (owner_.lost_exe_) return err("The specified module could not be found. (os error 126)");
    return owner_.exe;
  }
  std::vector<std::wstring> arguments() override { return {}; }
  platform::ShellExecuteOutcome shell_execute(const std::wstring&, const fs::path&, const std::wstring&,
                                              const fs::path&) override {
    return {};
  }
  // A fixture's copy starts no program.
  Result<void> start_process(const fs::path&, const std::wstring&, unsigned long, unsigned long* code) override {
    if (code) *code = 0;
    return ok();
  }
  Result<void> show_in_folder(const fs::path&) override { return ok(); }

 private:
  AppFixture& owner_;
};

AppFixture::AppFixture(Distribution distribution, std::string_view tag) : dir_(tag) {
  exe_dir = dir_ / L"程序 folder" / L"app";
  exe = exe_dir / L"Marsolin.exe";
  local_app_data = dir_ / L"LocalAppData";
  write_text(exe, "not a real program");
  EXPECT_TRUE(platform::make_dirs(local_app_data));
  switch (distribution) {
    case Distribution::portable_manifest:
      write_text(exe_dir / L"Corvalde.portable.json",
                 "{\"schema_version\": 1, \"mode\": \"portable\", \"data_layout\": \"relative\"}");
      break;
    case Distribution::portable_marker: write_text(exe_dir / L"Corvalde.portable", "x"); break;
    case Distribution::installed_uninstaller: write_text(exe_dir / L"uninstall.exe", ""); break;
    case Distribution::no_signs: break;
  }
  entry_name_ = L"Corvalde-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + dir_.path().filename().wstring();
  facts_ = std::make_shared<Facts>(*this);
  installation_.facts = facts_.get();
  installation_.uninstall_entry = entry_name_;
  installation_.local_app_data = [this]() -> Result<fs::path> {
    if (lost_local_app_data_) return err(platform::os_error_text(static_cast<DWORD>(E_FAIL)));
    return local_app_data;
  };
  reset_data_dir();
}

AppFixture::~AppFixture() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      (void)platform::delete_key_tree(root, uninstall_subkey(), view);
    }
  }
}

void AppFixture::lose_executable_path(bool lost) { lost_exe_ = lost; }

void AppFixture::lose_local_app_data() { lost_local_app_data_ = true; }

void AppFixture::reset_data_dir() { data_ = std::make_shared<data_dir::DataDirectory>(installation_); }

namespace {

class FixtureApp final : public ipc::AppHandle {
 public:
  explicit FixtureApp(ipc::Services services) : AppHandle(std::move(services)) {}
  void emit(std::string_view, const Json&) override {}
};

}  // namespace

std::shared_ptr<ipc::AppHandle> AppFixture::app() {
  ipc::Services services;
  services.facts = facts_;
  services.data = data_;
  services.cleaner.data_dir = [data = data_]() -> Result<fs::path> { return data->current(); };
  // Its own admin-only home, never the prefix's %ProgramData% one.
  services.admin_home = std::make_shared<test_support::TestAdminHome>(root(), std::vector<std::wstring>{L"admin-home"});
  return std::make_shared<FixtureApp>(std::move(services));
}

std::wstring AppFixture::uninstall_subkey() const {
  return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry_name_;
}

void AppFixture::register_value(bool machine, bool wow32, const std::wstring& value_name, const std::wstring& data) {
  wchar_t system[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  fs::path reg = fs::path(std::wstring(system, n)) / L"reg.exe";
  std::wstring key = (machine ? L"HKLM\\" : L"HKCU\\") + uninstall_subkey();
  int code = run_program(
      reg, {L"add", key, L"/v", value_name, L"/t", L"REG_SZ", L"/d", data, L"/f", wow32 ? L"/reg:32" : L"/reg:64"});
  ASSERT_EQ(code, 0) << "reg add failed";
}

}  // namespace marsolin::testing
