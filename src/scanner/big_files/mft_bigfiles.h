#pragma once
// The table engine of the large-file scan: the largest files of an NTFS
// volume by the sizes in its master file table, paths rebuilt only for the
// candidates, files of five Windows system folders left out.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/result.h"
#include "core/event_sink.h"
#include "scanner/big_files/big_files.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::scanner::big_files {

// max(top_n × 20, 1000), saturating.
std::uint64_t candidate_limit(std::uint64_t top_n);

using VolumeOpener = std::function<Result<mft::NtfsVolume>(char drive_letter)>;

// Largest first. Errors: the volume's and the reader's texts, "MFT 空", and
// "扫描已取消" when `cancel` is set during the read or the selection.
[[nodiscard]] Result<std::vector<LargeFileEntry>> scan_mft_big_files(std::size_t top_n, char drive_letter,
                                                                     EventSink* app, const std::atomic<bool>& cancel,
                                                                     const VolumeOpener& open = {});

}  // namespace marsolin::scanner::big_files
