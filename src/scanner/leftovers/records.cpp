#include "scanner/leftovers/records.h"

#include <cmath>

#include "core/json_float.h"

namespace marsolin::scanner::leftovers {
namespace {

// Shortest digits that read back as the float; a value that is no number is null.
Json float_field(float value) { return std::isfinite(value) ? Json(json_f32(value)) : Json(nullptr); }

}  // namespace

const char* to_text(LeftoverSource s) {
  switch (s) {
    case LeftoverSource::LocalAppData: return "LocalAppData";
    case LeftoverSource::RoamingAppData: return "RoamingAppData";
    case LeftoverSource::LocalLowAppData: return "LocalLowAppData";
    case LeftoverSource::ProgramData: return "ProgramData";
    case LeftoverSource::VirtualDiskFile: return "VirtualDiskFile";
  }
  return "LocalAppData";
}

const char* to_text(LeftoverType t) {
  switch (t) {
    case LeftoverType::Normal: return "Normal";
    case LeftoverType::Emulator: return "Emulator";
    case LeftoverType::VirtualDisk: return "VirtualDisk";
    case LeftoverType::RegistryOrphan: return "RegistryOrphan";
    case LeftoverType::LooseFile: return "LooseFile";
  }
  return "Normal";
}

const char* to_text(DetectionCategory c) {
  switch (c) {
    case DetectionCategory::HighConfidenceLeftover: return "HighConfidenceLeftover";
    case DetectionCategory::Suspicious: return "Suspicious";
    case DetectionCategory::LikelyAppData: return "LikelyAppData";
    case DetectionCategory::SystemShared: return "SystemShared";
    case DetectionCategory::UpdaterCache: return "UpdaterCache";
    case DetectionCategory::CacheDir: return "CacheDir";
  }
  return "Suspicious";
}

const char* to_text(OwnerKind k) { return k == OwnerKind::installed ? "installed" : "portable"; }

void to_json(Json& j, const LeftoverItem& item) {
  j = Json{{"path", item.path},
           {"size", item.size},
           {"app_name", item.app_name},
           {"source", to_text(item.source)},
           {"last_modified", item.last_modified},
           {"file_count", item.file_count},
           {"is_emulator", item.is_emulator},
           {"is_virtual_disk", item.is_virtual_disk},
           {"leftover_type", to_text(item.leftover_type)},
           {"confidence", float_field(item.confidence)},
           {"detection_category", to_text(item.detection_category)},
           {"reasons", item.reasons},
           {"owner", item.owner ? Json(*item.owner) : Json(nullptr)},
           {"owner_kind", item.owner_kind ? Json(to_text(*item.owner_kind)) : Json(nullptr)}};
}

void to_json(Json& j, const LeftoverScanResult& r) {
  j = Json{{"leftovers", r.leftovers},
           {"total_size", r.total_size},
           {"scan_duration_ms", r.scan_duration_ms},
           {"scanned_directories", r.scanned_directories},
           {"below_threshold", r.below_threshold},
           {"highest_confidence", float_field(r.highest_confidence)},
           {"confidence_threshold", float_field(r.confidence_threshold)}};
}

void to_json(Json& j, const LeftoverDeleteResult& r) {
  j = Json{{"deleted_count", r.deleted_count},
           {"deleted_size", r.deleted_size},
           {"failed_paths", r.failed_paths},
           {"errors", r.errors},
           {"skipped_executables", r.skipped_executables}};
}

}  // namespace marsolin::scanner::leftovers
