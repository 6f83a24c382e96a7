#include "listed_deep_junk.h"

#include <algorithm>
#include <unordered_set>

#include "platform/case_fold.h"
#include "scanner/junk/deep_junk_classifier.h"
#include "scanner/junk/deep_junk_walk.h"
#include "volume_index/record_paths.h"

namespace marsolin::testing::junk {

using namespace scanner::junk;
namespace mft = scanner::mft;

std::vector<MatchedFile> listed_deep_junk(const std::vector<mft::MftRecord>& records, char letter) {
  std::unordered_set<std::uint64_t> parents;
  for (const auto& r : records) {
    if (!r.is_directory) parents.insert(r.parent_record);
  }
  auto folders = mft::rebuild_record_paths(records, letter, parents);
  std::vector<MatchedFile> out;
  std::unordered_set<std::string> kept;
  for (const auto& r : records) {
    if (r.is_directory) continue;
    auto parent = folders.find(r.parent_record);
    if (parent == folders.end()) continue;
    std::string path = parent->second;
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path.push_back('\\');
    path += r.file_name;
    std::uint8_t code = classify_deep_junk_path(path);
    if (code == k_not_junk || !kept.insert(platform::ascii_lower(path)).second) continue;
    MatchedFile m;
    m.code = code;
    m.file.path = path;
    m.file.name = r.file_name;
    m.file.size = r.has_size ? r.data_size : 0;
    m.file.modified_time = static_cast<std::int64_t>(r.modified_secs);
    m.file.category = static_cast<CleanupCategory>(code);
    out.push_back(std::move(m));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const MatchedFile& a, const MatchedFile& b) { return a.file.path < b.file.path; });
  return out;
}

}  // namespace marsolin::testing::junk
