#include "scanner/hotspot/hotspot_records.h"

namespace marsolin::scanner::hotspot {

void to_json(Json& j, const HotspotFolder& f) {
  j = Json::object();
  j["path"] = f.path;
  j["name"] = f.name;
  j["total_size"] = f.total_size;
  j["file_count"] = f.file_count;
  j["last_modified"] = f.last_modified;
  j["parent_type"] = f.parent_type;
  j["is_cache"] = f.is_cache;
  j["is_program"] = f.is_program;
  j["is_safe_to_clean"] = f.is_safe_to_clean;
  j["is_protected"] = f.is_protected;
  j["children"] = f.children;
  j["depth"] = f.depth;
}

void to_json(Json& j, const HotspotScanResult& r) {
  j = Json::object();
  j["entries"] = r.entries;
  j["total_folders_scanned"] = r.total_folders_scanned;
  j["scan_duration_ms"] = r.scan_duration_ms;
  j["scanned_total_size"] = r.scanned_total_size;
  j["is_full_scan"] = r.is_full_scan;
}

void to_json(Json& j, const HotspotScanProgress& p) {
  j = Json::object();
  j["current_dir"] = p.current_dir;
  j["scanned_dirs"] = p.scanned_dirs;
  j["found_entries"] = p.found_entries;
  j["total_size"] = p.total_size;
  j["total_first_level_dirs"] = p.total_first_level_dirs;
  j["completed_roots"] = p.completed_roots;
  j["backend"] = p.backend;
  j["stage"] = p.stage;
  j["message"] = p.message;
  j["elapsed_ms"] = p.elapsed_ms;
  j["stage_elapsed_ms"] = p.stage_elapsed_ms;
  j["detail"] = p.detail;
}

}  // namespace marsolin::scanner::hotspot
