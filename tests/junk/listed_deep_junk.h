#pragma once
// The deep scan's table pass as it was before it streamed: every record held
// in one list, paths rebuilt through any record, every file classified, the
// first of two paths that differ only in case kept. Tests hold the streaming
// pass to it.
#include <vector>

#include "scanner/junk/deep_junk_records.h"
#include "volume_index/mft_record.h"

namespace marsolin::testing::junk {

// The files the table alone classifies (no top-up walk), sorted by path.
std::vector<scanner::junk::MatchedFile> listed_deep_junk(const std::vector<scanner::mft::MftRecord>& records,
                                                         char letter);

}  // namespace marsolin::testing::junk
