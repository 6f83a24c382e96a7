#pragma once
// A registry key's subtree as values in memory: what a backup is read into
// and what an import writes. No <windows.h>, so the .reg reader that makes
// these also builds natively.
#include <cstdint>
#include <string>
#include <vector>

namespace marsolin::platform {

struct RegValueCopy {
  std::wstring name;       // empty: the key's default value
  std::uint32_t type = 0;  // REG_NONE, REG_SZ, ... or any other number
  std::vector<std::uint8_t> data;
};

struct RegKeyCopy {
  std::wstring path;  // below the key read or written, "" for the key itself
  std::vector<RegValueCopy> values;
};

}  // namespace marsolin::platform
