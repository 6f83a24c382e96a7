#include "scanner/junk/deep_junk_records.h"

namespace marsolin::scanner::junk {

void to_json(Json& j, const DeepJunkProgress& p) {
  j = Json::object();
  j["stage"] = p.stage;
  j["drive_letter"] = p.drive_letter;
  j["message"] = p.message;
  j["processed"] = p.processed;
  j["matched_count"] = p.matched_count;
  j["elapsed_ms"] = p.elapsed_ms;
}

void to_json(Json& j, const DeepJunkDriveResult& d) {
  j = Json::object();
  j["drive_letter"] = d.drive_letter;
  j["file_system"] = d.file_system;
  j["backend"] = d.backend;
  j["matched_file_count"] = d.matched_file_count;
  j["matched_size"] = d.matched_size;
  j["warning"] = d.warning ? Json(*d.warning) : Json(nullptr);
  j["stage_durations"] = Json(d.stage_durations);
  j["total_duration_ms"] = d.total_duration_ms;
  j["mft_fragments"] = d.mft_fragments;
  j["mft_io_ms"] = d.mft_io_ms;
  j["mft_parse_ms"] = d.mft_parse_ms;
}

void to_json(Json& j, const DeepJunkScanResult& r) {
  j = Json::object();
  j["scan_mode"] = r.scan_mode;
  j["scan_id"] = r.scan_id;
  j["categories"] = Json(r.categories);
  j["total_size"] = r.total_size;
  j["total_file_count"] = r.total_file_count;
  j["scan_duration_ms"] = r.scan_duration_ms;
  j["scan_timestamp"] = r.scan_timestamp;
  j["drives"] = Json(r.drives);
  j["outer_stages"] = Json(r.outer_stages);
  j["emit_wait_ms"] = r.emit_wait_ms;
}

}  // namespace marsolin::scanner::junk
