#pragma once
// Where a Windows tool is: always an absolute path in the system's own
// folders, never a search (a search tries the program's and the working
// folder first, where a planted dism.exe would run with our rights). Owned
// by the program's services, so a test can hand in folders that hold a
// stand-in for a tool Wine lacks.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::platform {

class ToolLookup {
 public:
  virtual ~ToolLookup() = default;
  // A tool by its name, with or without ".exe" ("dism", "reg.exe",
  // "powershell"); an error for a name that is not a plain file name.
  [[nodiscard]] virtual Result<std::filesystem::path> find(std::wstring_view name) const = 0;
};

// Tools laid out as Windows lays them out under a system folder (System32)
// and a Windows folder: explorer and regedit in the Windows folder,
// powershell in System32\WindowsPowerShell\v1.0, the rest in System32.
// Nothing is checked for existence: a missing tool fails when started, with
// the system's own text.
class FolderToolLookup final : public ToolLookup {
 public:
  FolderToolLookup(std::filesystem::path system_folder, std::filesystem::path windows_folder);
  Result<std::filesystem::path> find(std::wstring_view name) const override;

  const std::filesystem::path& system_folder() const { return system_; }
  const std::filesystem::path& windows_folder() const { return windows_; }

 private:
  std::filesystem::path system_, windows_;
};

// The running system's folders (GetSystemDirectoryW, GetWindowsDirectoryW):
// neither depends on a variable of the environment.
[[nodiscard]] Result<FolderToolLookup> system_tool_lookup();

}  // namespace marsolin::platform
