#pragma once
// A whole application setting for one test: a copy of the program whose
// executable seems to lie in a fixture folder, whose Local AppData is a
// fixture folder and whose uninstall registration is a key of this test's
// own, with its own data directory and an application handle whose commands
// see them. Keys are removed afterwards; the prefix's real folders and keys
// are never touched.
#include <filesystem>
#include <memory>
#include <string>

#include "data_dir/data_dir.h"
#include "ipc/app_handle.h"
#include "runtime/runtime.h"
#include "support/fixture.h"

namespace marsolin::testing {

enum class Distribution { portable_manifest, portable_marker, installed_uninstaller, no_signs };

class AppFixture {
 public:
  explicit AppFixture(Distribution distribution, std::string_view tag = "app");
  ~AppFixture();
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path exe_dir;         // root\<program folder>\app
  std::filesystem::path exe;             // exe_dir\Marsolin.exe (not a real program)
  std::filesystem::path local_app_data;  // root\LocalAppData
  std::filesystem::path legacy_base() const { return local_app_data / L"Corvalde"; }
  // The data directory a fresh resolution should land on.
  std::filesystem::path portable_data() const { return exe_dir / L"data"; }
  std::filesystem::path installed_data() const { return legacy_base() / L"data"; }

  // Makes the executable path unreadable (as when GetModuleFileNameW fails).
  void lose_executable_path(bool lost = true);
  // Makes the known folder Local AppData unknown.
  void lose_local_app_data();
  // Forgets the resolved data directory: the next use resolves it again,
  // as the program's next start would.
  void reset_data_dir();

  // This copy of the program.
  const runtime::Installation& installation() const { return installation_; }
  // Its data directory.
  data_dir::DataDirectory& data() { return *data_; }
  // A handle whose commands use this copy's facts, data directory and an
  // admin-only home in its folder.
  std::shared_ptr<ipc::AppHandle> app();

  // The test's own uninstall entry ("Software\...\Uninstall\<name>").
  std::wstring uninstall_subkey() const;
  // Writes a string value into one registry view of the entry with reg.exe.
  void register_value(bool machine, bool wow32, const std::wstring& value_name, const std::wstring& data);

 private:
  FixtureDir dir_;
  std::wstring entry_name_;
  bool lost_exe_ = false;
  bool lost_local_app_data_ = false;
  class Facts;
  std::shared_ptr<Facts> facts_;
  runtime::Installation installation_;
  std::shared_ptr<data_dir::DataDirectory> data_;
};

}  // namespace marsolin::testing
