#include "platform/path_list.h"

#include <algorithm>

namespace marsolin::platform {

void dedup_by_path(std::vector<std::filesystem::path>& paths) {
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

}  // namespace marsolin::platform
