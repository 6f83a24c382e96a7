#pragma once
// What pnputil reports, read into records, and the rules applied to them:
// the package inventory (XML report and text listing), the devices' driver
// matches, driver versions, the classification of a package and the short
// error detail of a run. No operating system: it also builds natively.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::driver_cleanup {

struct DriverPackageInfo {
  std::string published_name;
  std::string original_name;
  std::string provider_name;
  std::string class_name;
  std::string driver_version;
  std::string family_id;
  std::string signer_name;
  std::string driver_package_id;
  std::uint64_t device_count = 0;
  std::uint64_t active_device_count = 0;
  std::uint64_t file_count = 0;
};

struct PnputilOutput {
  std::string stdout_text;
  std::string stderr_text;
  bool success = false;
};

// The one-line reason shown when pnputil failed.
std::string pnputil_error_detail(const PnputilOutput& run);

// "/enum-drivers /files /ids /devices /format xml" report: the packages in
// document order, or the error text.
Result<std::vector<DriverPackageInfo>> read_driver_report(std::string_view xml);
// "/enum-drivers" text listing (English or Chinese labels); may be empty.
std::vector<DriverPackageInfo> read_driver_listing(std::string_view text);

struct DeviceDriverMatch {
  std::string installed_driver;
  std::vector<std::string> outranked_drivers;
};

// "/enum-devices /drivers /format xml" report; an error for malformed XML.
Result<std::vector<DeviceDriverMatch>> read_device_report(std::string_view xml);
// "/enum-devices /drivers" text form (English captions).
std::vector<DeviceDriverMatch> read_device_listing(std::string_view text);

struct DeviceMatchCounts {
  std::map<std::string, std::uint64_t> installed_device_counts;
  std::map<std::string, std::uint64_t> outranked_device_counts;
  bool device_match_data_available = false;
};

// "oem<digits>.inf" lower-cased and trimmed, or none.
std::optional<std::string> published_name_key(std::string_view name);
DeviceMatchCounts count_device_matches(const std::vector<DeviceDriverMatch>& devices);

using DriverVersion = std::vector<std::uint64_t>;
std::optional<DriverVersion> parse_driver_version(std::string_view text);
// <0, 0, >0; a missing component counts as 0.
int compare_versions(const DriverVersion& a, const DriverVersion& b);

struct DriverPackage {
  DriverPackageInfo info;
  std::string driver_store_path;
  std::uint64_t installed_device_count = 0;
  std::uint64_t outranked_device_count = 0;
  std::uint64_t total_size = 0;
  std::string status;
  bool actionable = false;
  std::string reason;
};

using FamilyVersions = std::map<std::string, std::vector<DriverVersion>>;
std::string family_key(const DriverPackageInfo& info);
FamilyVersions build_family_versions(const std::vector<DriverPackageInfo>& packages);
// Status, actionable and reason; the store path and size are the caller's.
DriverPackage classify_driver_package(const DriverPackageInfo& info, const DeviceMatchCounts& counts,
                                      const FamilyVersions& families);

// Whether a pnputil text asks for a restart.
bool asks_for_reboot(std::string_view text);

std::string ascii_lower_text(std::string_view text);

}  // namespace marsolin::driver_cleanup
