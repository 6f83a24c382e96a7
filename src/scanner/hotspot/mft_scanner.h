#pragma once
// The table engine of the folder-size scan: every folder of an NTFS drive
// from one pass over its master file table.
#include <atomic>
#include <functional>

#include "core/result.h"
#include "scanner/hotspot/folder_totals.h"
#include "volume_index/mft_reader.h"
#include "volume_index/ntfs_volume.h"
#include "scanner/hotspot/hotspot_progress.h"

namespace marsolin::scanner::hotspot {

// Folder path to totals, the drive root included. Errors: the volume's and
// the reader's texts ("扫描已取消" when `cancel` was set during the read).
[[nodiscard]] Result<FolderSizeMap> scan_mft_hotspot(char drive_letter, const HotspotProgressContext& progress,
                                                     const std::atomic<bool>& cancel);

using VolumeOpener = std::function<Result<mft::NtfsVolume>(char drive_letter)>;
[[nodiscard]] Result<FolderSizeMap> scan_mft_hotspot(char drive_letter, const HotspotProgressContext& progress,
                                                     const std::atomic<bool>& cancel, const VolumeOpener& open);

}  // namespace marsolin::scanner::hotspot
