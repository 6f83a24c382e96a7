#pragma once
// The floor for walking a tree under Wine: the least a walker can do with
// the same toolchain and calls. One thread, FindFirstFileExW with the basic
// information level and large fetches, links not entered, files and bytes
// counted. Nothing of the program's own walk is used.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct FloorCount {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

inline FloorCount floor_walk(const std::wstring& root) {
  FloorCount out;
  std::vector<std::wstring> pending{root};
  WIN32_FIND_DATAW data;
  while (!pending.empty()) {
    std::wstring folder = std::move(pending.back());
    pending.pop_back();
    HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const wchar_t* name = data.cFileName;
      if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        pending.push_back(folder + L"\\" + name);
      } else {
        ++out.files;
        out.bytes += (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  return out;
}
