#include "logger/history_records.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/json_fields.h"

namespace marsolin::logger {
namespace {

#define TAKE(var, expr) \
  auto var = (expr);    \
  if (!var) return std::move(var).take_error();

Result<CleanupLogEntry> parse_entry(const Json& j) {
  if (!j.is_object()) return err(type_mismatch(j, "struct CleanupLogEntry"));
  TAKE(timestamp, field_text(j, "timestamp"));
  TAKE(category, field_text(j, "category"));
  TAKE(path, field_text(j, "path"));
  TAKE(size, field_u64(j, "size"));
  TAKE(result, field_text(j, "result"));
  TAKE(error_message, field_optional_text(j, "error_message"));
  return CleanupLogEntry{std::move(*timestamp), std::move(*category),     std::move(*path), *size,
                         std::move(*result),    std::move(*error_message)};
}

void put_summary(Json& j, const SessionSummary& s) {
  j["session_start"] = s.session_start;
  j["session_end"] = s.session_end;
  j["total_files"] = s.total_files;
  j["success_count"] = s.success_count;
  j["failed_count"] = s.failed_count;
  j["total_freed_bytes"] = s.total_freed_bytes;
}

}  // namespace

void CleanupSession::add(CleanupLogEntry entry) {
  ++summary.total_files;
  if (entry.result == "Success") {
    ++summary.success_count;
    summary.total_freed_bytes += entry.size;
  } else {
    ++summary.failed_count;
  }
  entries.push_back(std::move(entry));
}

void to_json(Json& j, const CleanupLogEntry& e) {
  j = Json{
      {"timestamp", e.timestamp}, {"category", e.category}, {"path", e.path}, {"size", e.size}, {"result", e.result}};
  if (e.error_message) j["error_message"] = *e.error_message;
}

void to_json(Json& j, const CleanupSession& s) {
  j = Json::object();
  put_summary(j, s.summary);
  j["entries"] = s.entries;
}

void to_json(Json& j, const CleanupHistoryItem& item) {
  j = Json{{"filename", item.filename}};
  put_summary(j, item.summary);
}

Result<CleanupSession> parse_session(std::string_view text) {
  TAKE(doc, parse_json_document(text));
  if (!doc->is_object()) return err(type_mismatch(*doc, "struct CleanupSession"));
  CleanupSession s;
  TAKE(start, field_text(*doc, "session_start"));
  TAKE(end, field_text(*doc, "session_end"));
  TAKE(total, field_u64(*doc, "total_files"));
  TAKE(succeeded, field_u64(*doc, "success_count"));
  TAKE(failed, field_u64(*doc, "failed_count"));
  TAKE(freed, field_u64(*doc, "total_freed_bytes"));
  auto entries = doc->find("entries");
  if (entries == doc->end()) return err("missing field `entries`");
  if (!entries->is_array()) return err(type_mismatch(*entries, "a sequence"));
  for (const auto& e : *entries) {
    TAKE(entry, parse_entry(e));
    s.entries.push_back(std::move(*entry));
  }
  s.summary = {std::move(*start), std::move(*end), *total, *succeeded, *failed, *freed};
  return s;
}

std::string session_text(const CleanupSession& session) { return dump_pretty(Json(session)); }

bool is_history_name(std::string_view name) {
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "json";
}

std::uint32_t files_to_keep(std::optional<std::uint64_t> requested) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(requested.value_or(10), 1, 100));
}

#undef TAKE

}  // namespace marsolin::logger

namespace marsolin {

Result<CleanupLogEntryInput> CleanupLogEntryInput::from_arg(const Json& j) {
  auto category = field_text(j, "category");
  if (!category) return std::move(category).take_error();
  auto path = field_text(j, "path");
  if (!path) return std::move(path).take_error();
  auto size = field_u64(j, "size");
  if (!size) return std::move(size).take_error();
  auto success = field_bool(j, "success");
  if (!success) return std::move(success).take_error();
  auto error_message = field_optional_text(j, "error_message");
  if (!error_message) return std::move(error_message).take_error();
  return CleanupLogEntryInput{std::move(*category), std::move(*path), *size, *success, std::move(*error_message)};
}

}  // namespace marsolin
