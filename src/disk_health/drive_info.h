#pragma once
// The space of drives: the system drive for the page, the fixed drives for
// the drive selectors and the migration target, one drive for the
// volume-cache cleanup, and the drive-letter argument of the folder scan.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/volumes.h"

namespace marsolin::disk_health {

struct LocalDrive {
  std::string drive_letter;  // "C:"
  std::string root_path;     // "C:\"
  std::string volume_name;   // empty when the volume cannot be read
  std::string file_system;   // likewise
  std::uint64_t total_space = 0;
  std::uint64_t used_space = 0;
  std::uint64_t free_space = 0;  // free bytes of the volume, not this user's share
  float usage_percent = 0;
  bool is_system = false;
  bool is_ntfs = false;
};
void to_json(Json& j, const LocalDrive& d);

struct DiskInfo {
  std::uint64_t total_space = 0;
  std::uint64_t used_space = 0;
  std::uint64_t free_space = 0;
  float usage_percent = 0;
  std::string drive_letter;
};
void to_json(Json& j, const DiskInfo& d);

// used ÷ total × 100 in double precision, then narrowed; 0 for an empty total.
float usage_percent(std::uint64_t used, std::uint64_t total);

// The common reader: an ASCII letter of either case, any other character
// fails with "无效的磁盘盘符: <c>".
Result<LocalDrive> read_drive_info(char32_t c, platform::VolumeProbe& probe = platform::real_volume_probe());

// The space of one drive; `drive_letter` is `c` exactly as passed.
Result<DiskInfo> disk_info_for_drive(char32_t c, platform::VolumeProbe& probe = platform::real_volume_probe());

// The system drive's space, `drive_letter` in the "C:" form.
Result<DiskInfo> get_disk_info(platform::VolumeProbe& probe = platform::real_volume_probe());

// Every fixed drive in letter order; a drive that cannot be read is left out.
Result<std::vector<LocalDrive>> get_local_drives(platform::VolumeProbe& probe = platform::real_volume_probe());

// The drive of an optional `driveLetter` argument: its first ASCII letter,
// upper-cased. Absent means the system drive; present but without a letter
// (even empty) fails with "无效的磁盘盘符".
Result<char> parse_drive_letter_arg(const std::optional<std::string>& arg);

}  // namespace marsolin::disk_health
