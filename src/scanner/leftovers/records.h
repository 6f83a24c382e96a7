#pragma once
// The records of the leftover features, as the page reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace marsolin::scanner::leftovers {

enum class LeftoverSource { LocalAppData, RoamingAppData, LocalLowAppData, ProgramData, VirtualDiskFile };
enum class LeftoverType { Normal, Emulator, VirtualDisk, RegistryOrphan, LooseFile };
enum class DetectionCategory {
  HighConfidenceLeftover,
  Suspicious,
  LikelyAppData,
  SystemShared,
  UpdaterCache,
  CacheDir,
};
// Whose the folder is when a program still claims it.
enum class OwnerKind { installed, portable };

const char* to_text(LeftoverSource s);
const char* to_text(LeftoverType t);
const char* to_text(DetectionCategory c);
const char* to_text(OwnerKind k);

struct LeftoverItem {
  std::string path;
  std::uint64_t size = 0;
  std::string app_name;
  LeftoverSource source = LeftoverSource::LocalAppData;
  std::int64_t last_modified = 0;  // Unix seconds
  std::uint32_t file_count = 0;
  bool is_emulator = false;
  bool is_virtual_disk = false;
  LeftoverType leftover_type = LeftoverType::Normal;
  float confidence = 0.0f;
  DetectionCategory detection_category = DetectionCategory::Suspicious;
  std::vector<std::string> reasons;
  std::optional<std::string> owner;
  std::optional<OwnerKind> owner_kind;
};
void to_json(Json& j, const LeftoverItem& item);

// The answer of the whole leftover scan.
struct LeftoverScanResult {
  std::vector<LeftoverItem> leftovers;
  std::uint64_t total_size = 0;
  std::uint64_t scan_duration_ms = 0;
  std::uint64_t scanned_directories = 0;
  std::uint64_t below_threshold = 0;
  float highest_confidence = 0.0f;
  float confidence_threshold = 0.0f;
};
void to_json(Json& j, const LeftoverScanResult& r);

// The answer of both leftover removals. `errors[i]` explains `failed_paths[i]`.
struct LeftoverDeleteResult {
  std::uint32_t deleted_count = 0;
  std::uint64_t deleted_size = 0;
  std::vector<std::string> failed_paths;
  std::vector<std::string> errors;
  std::vector<std::string> skipped_executables;  // also in failed_paths
};
void to_json(Json& j, const LeftoverDeleteResult& r);

}  // namespace marsolin::scanner::leftovers
