#pragma once
// Reading what the disk query script prints (a storage snapshot: physical
// disks, partitions, an error text) and turning it into the disk list the
// page shows: partitions joined to their disks, the loose status values of
// the management classes turned into fixed labels. Also the plain words for
// PowerShell's error output. No OS headers here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace marsolin::disk_health {

struct RawPhysicalDisk {
  std::optional<std::uint32_t> number;
  std::optional<std::string> model, serial_number, firmware_version;
  std::optional<Json> media_type, bus_type, health_status, operational_status;  // as read
  std::optional<std::uint64_t> size;
};

struct RawPartition {
  std::optional<std::uint32_t> disk_number;
  std::optional<std::string> drive_letter, volume_name, file_system;
  std::optional<std::uint64_t> total_space, used_space, free_space;
  std::optional<float> usage_percent;
};

struct StorageSnapshot {
  std::vector<RawPhysicalDisk> physical_disks;
  std::vector<RawPartition> partitions;
  std::optional<std::string> error;
};

// Strict about types, lenient about shape: a lone record counts as a list
// of one, a record may be an array of its values in order.
Result<StorageSnapshot> parse_storage_snapshot(std::string_view text);

struct DiskVolumeInfo {
  std::string drive_letter;  // "C:"
  std::string volume_name;
  std::string file_system;
  std::uint64_t total_space = 0;
  std::uint64_t used_space = 0;
  std::uint64_t free_space = 0;
  float usage_percent = 0;
};

struct PhysicalDiskInfo {
  std::optional<std::uint32_t> number;
  std::string model;
  std::string serial_number;
  std::string firmware_version;
  std::string media_type;
  std::string bus_type;
  std::string health_status;
  std::string operational_status;
  std::uint64_t size = 0;
  std::vector<std::string> drive_letters;
  std::vector<DiskVolumeInfo> volumes;
};

void to_json(Json& j, const DiskVolumeInfo& v);
void to_json(Json& j, const PhysicalDiskInfo& d);

// The text form of a loose value: "未知" when absent, null or an object.
std::string value_text(const std::optional<Json>& value);
std::string media_type_label(const std::optional<Json>& value);
std::string bus_type_label(const std::optional<Json>& value);
std::string health_status_label(const std::optional<Json>& value);
std::string operational_status_label(const std::optional<Json>& value);

// The disks with their lettered volumes, sorted by number (none last);
// an error text when the snapshot names one and holds no disk, or holds none.
Result<std::vector<PhysicalDiskInfo>> disks_of(const StorageSnapshot& snapshot);

// PowerShell's error output (CLIXML error records included) in plain words.
std::string clean_powershell_error(std::string_view text);
// The message the user sees for an error text: a hint for the known
// management error codes, else the cleaned text, at most 180 characters.
std::string describe_disk_query_error(std::string_view text);
// The same for a text already cleaned: cleaning twice would unescape twice.
std::string describe_cleaned_disk_query_error(const std::string& cleaned);

}  // namespace marsolin::disk_health
