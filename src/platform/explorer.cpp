#include "platform/explorer.h"

#include "platform/command_line.h"
#include "platform/known_folders.h"

namespace marsolin::platform {

std::filesystem::path explorer_path() {
  auto windows = windows_folder();
  return (windows ? *windows : std::filesystem::path(L"C:\\Windows")) / L"explorer.exe";
}

Result<void> start_explorer(const std::vector<std::wstring>& args, SystemFacts& facts) {
  auto program = explorer_path();
  return facts.start_process(program, build_command_line(program.native(), args), 0);
}

}  // namespace marsolin::platform
