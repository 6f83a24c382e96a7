#pragma once
// DISM's output as fixture files (tests/system_slim/dism), read as bytes.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text.h"

namespace marsolin::test_support {

inline std::string dism_fixture(const char* name) {
  // The source tree has no drive letter in the test prefix.
  std::wstring folder = platform::to_wide(MARSOLIN_DISM_FIXTURES);
  if (folder.starts_with(L"/")) folder = L"\\\\?\\unix" + folder;
  std::ifstream in(std::filesystem::path(folder) / name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace marsolin::test_support
