#pragma once
// The analysis cache file ("system_slim_winsxs.json" in the data directory):
// its compact text and its strict reading. Pure text work; the file itself
// is written and removed by the component store.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "system_slim/slim_records.h"

namespace marsolin::system_slim {

inline constexpr const wchar_t* k_winsxs_cache_file = L"system_slim_winsxs.json";
inline constexpr std::uint32_t k_winsxs_cache_schema = 2;
inline constexpr std::int64_t k_winsxs_cache_max_age_s = 86400;

// {"schema_version":2,"result":{…},"cached_at_unix":…}, no white space.
std::string winsxs_cache_text(const WinsxsAnalyzeResult& result, std::chrono::system_clock::time_point now);

// The stored result when the text is a cache of this schema holding a
// successful result at most a day old (a time ahead of `now` counts as
// age 0; a clock before 1970 accepts any age); none otherwise.
std::optional<WinsxsAnalyzeResult> parse_winsxs_cache(std::string_view text, std::chrono::system_clock::time_point now);

}  // namespace marsolin::system_slim
