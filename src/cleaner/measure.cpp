#include "cleaner/measure.h"

#include <windows.h>

#include "platform/walk.h"

namespace marsolin::cleaner {

Measured measure_path(const std::wstring& win32, std::uint32_t max_depth) {
  Measured m;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(win32.c_str(), GetFileExInfoStandard, &data)) return m;
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    m.files = 1;
    m.bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return m;
  }
  platform::WalkVisitor v;
  v.entry = [&m](const platform::WalkEntry& e) {
    if (e.is_file()) {
      ++m.files;
      m.bytes += e.size;
    }
    return platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions o;
  o.max_depth = max_depth;
  o.skip_system_volume_information = false;
  platform::walk(win32, v, o);
  return m;
}

}  // namespace marsolin::cleaner
