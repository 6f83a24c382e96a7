#pragma once
// Stand-ins for Windows tools in a test's own system folders: the stand-in
// program (stand_in_tool.cpp) copied under each tool's name with its script
// beside it, and the tool lookup a test's services hand to the code under test.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/tool_lookup.h"
#include "support/scratch.h"

namespace marsolin::test_support {

// The stand-in program as built with the tests.
std::filesystem::path stand_in_program();
// The service that runs until stopped (stand_in_service.cpp), likewise.
std::filesystem::path stand_in_service_program();

// True once the process whose id the text holds has ended (or was never
// there to open); waits up to 10 s for it.
bool process_gone(const std::string& pid_text);

class StandInTools {
 public:
  // A fresh scratch folder holding "System32" and "Windows".
  explicit StandInTools(const std::wstring& name);

  // Puts the stand-in where the lookup finds `tool` ("dism", "pnputil.exe"),
  // with `script` as what it does; answers the tool's path.
  std::filesystem::path install(std::wstring_view tool, std::string_view script);
  // A file beside the scripts (fixture bytes, records), by its name there.
  std::filesystem::path file(const std::wstring& name) const { return lookup_.system_folder() / name; }
  void write(const std::wstring& name, std::string_view bytes) const;
  std::string read(const std::wstring& name) const;

  const platform::ToolLookup& lookup() const { return lookup_; }

 private:
  ScratchFolder scratch_;
  platform::FolderToolLookup lookup_;
};

}  // namespace marsolin::test_support
