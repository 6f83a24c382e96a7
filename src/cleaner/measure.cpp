#include "cleaner/measure.h"

#include <windows.h>

#include "platform/files.h"
#include "platform/walk.h"

namespace marsolin::cleaner {

Measured measure_path(const std::wstring& win32, std::uint32_t max_depth) {
  Measured m;
  auto stat = platform::stat_entry_as_given(win32);
  if (!stat) return m;
  if (!(stat->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    m.files = 1;
    m.bytes = stat->size;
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
