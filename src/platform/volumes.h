#pragma once
// The volume queries drive information and the health score are built on,
// behind one interface so tests can give any drive set and any space figures.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace marsolin::platform {

struct VolumeSpace {
  std::uint64_t free_to_caller = 0;  // free bytes this user may fill (quotas applied)
  std::uint64_t total = 0;
  std::uint64_t total_free = 0;  // free bytes of the whole volume
};

struct VolumeNames {
  std::string volume_name;
  std::string file_system;
};

class VolumeProbe {
 public:
  virtual ~VolumeProbe() = default;
  // One bit per drive letter, bit 0 = A (GetLogicalDrives); 0 when unreadable.
  virtual std::uint32_t logical_drives() = 0;
  // GetDriveTypeW of a root such as L"C:\\".
  virtual unsigned drive_type(const std::wstring& root) = 0;
  virtual Result<VolumeSpace> space(const std::wstring& root) = 0;
  // The label and file-system name; nothing when the volume cannot be read.
  virtual std::optional<VolumeNames> names(const std::wstring& root) = 0;
};

VolumeProbe& real_volume_probe();

// While alive, the calling thread gets no system dialog from a drive that is
// not ready (an empty card reader or disc drive): the query just fails.
class QuietDriveErrors {
 public:
  QuietDriveErrors();
  ~QuietDriveErrors();
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  unsigned long previous_ = 0;
  bool changed_ = false;
};

}  // namespace marsolin::platform
