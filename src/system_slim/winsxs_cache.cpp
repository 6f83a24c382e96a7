#include "system_slim/winsxs_cache.h"

#include "core/json_fields.h"
#include "core/json_read.h"

namespace marsolin::system_slim {
namespace {

// Whole seconds since 1970, or none when the clock reads before it.
std::optional<std::uint64_t> unix_seconds(std::chrono::system_clock::time_point t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  if (s < 0) return std::nullopt;
  return static_cast<std::uint64_t>(s);
}

Result<WinsxsAnalyzeResult> read_result(const Json& obj) {
  WinsxsAnalyzeResult r;
  auto size = field_u64(obj, "reclaimable_size");
  if (!size) return std::move(size).take_error();
  auto recommended = field_bool(obj, "cleanup_recommended");
  if (!recommended) return std::move(recommended).take_error();
  auto packages = field_u32(obj, "reclaimable_packages");
  if (!packages) return std::move(packages).take_error();
  auto succeeded = field_bool(obj, "analysis_succeeded");
  if (!succeeded) return std::move(succeeded).take_error();
  r.reclaimable_size = *size;
  r.cleanup_recommended = *recommended;
  r.reclaimable_packages = *packages;
  r.analysis_succeeded = *succeeded;
  return r;
}

}  // namespace

std::string winsxs_cache_text(const WinsxsAnalyzeResult& result, std::chrono::system_clock::time_point now) {
  Json cache = Json::object();
  cache["schema_version"] = k_winsxs_cache_schema;
  cache["result"] = result;
  cache["cached_at_unix"] = unix_seconds(now).value_or(0);
  return cache.dump();
}

std::optional<WinsxsAnalyzeResult> parse_winsxs_cache(std::string_view text,
                                                      std::chrono::system_clock::time_point now) {
  auto doc = parse_json_document(text);
  if (!doc) return std::nullopt;
  auto schema = field_u32(*doc, "schema_version");
  if (!schema) return std::nullopt;
  const Json* result_obj = doc->is_object() && doc->contains("result") ? &doc->at("result") : nullptr;
  if (!result_obj) return std::nullopt;
  auto result = read_result(*result_obj);
  if (!result) return std::nullopt;
  auto cached_at = field_u64(*doc, "cached_at_unix");
  if (!cached_at) return std::nullopt;

  if (*schema != k_winsxs_cache_schema || !result->analysis_succeeded) return std::nullopt;
  if (auto now_s = unix_seconds(now)) {
    std::uint64_t age = *now_s > *cached_at ? *now_s - *cached_at : 0;
    if (age > static_cast<std::uint64_t>(k_winsxs_cache_max_age_s)) return std::nullopt;
  }
  return *result;
}

}  // namespace marsolin::system_slim
