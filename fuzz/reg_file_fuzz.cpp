// The .reg reader over any bytes. Besides crashes and undefined behaviour it
// stops at a broken promise: what it reads never holds a link value, a value
// name with a NUL or a key path with an empty name, and the check of a file
// and its reading never disagree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scanner/registry/reg_file.h"

namespace reg = marsolin::registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the 32-bit view's extra spelling.
  if (size == 0) return 0;
  const bool wow64 = data[0] & 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view key =
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\{AB}";
  auto read = reg::read_reg_file(bytes, key, wow64);
  if (static_cast<bool>(read) != !reg::reg_file_problem(bytes, key, wow64)) std::abort();
  if (!read) return 0;
  for (const auto& k : *read) {
    if (!k.path.empty() &&
        (k.path.front() == L'\\' || k.path.back() == L'\\' || k.path.find(L"\\\\") != std::wstring::npos)) {
      std::abort();
    }
    for (const auto& v : k.values) {
      if (v.type == 6 || v.name.find(L'\0') != std::wstring::npos) std::abort();
    }
  }
  return 0;
}
