#pragma once
// Local wall-clock time and the program's fixed formats for it.
#include <cstdint>
#include <string>

namespace marsolin::platform {

struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalTime local_now();

// One reading of the clock, as Unix milliseconds and as local time.
struct Instant {
  std::int64_t unix_ms = 0;
  LocalTime local;
};
Instant now_instant();

// "%Y-%m-%d %H:%M:%S"
std::string format_datetime(const LocalTime& t);
// "%Y-%m-%d %H:%M:%S" followed by "." and three digits of milliseconds.
std::string format_datetime_ms(const LocalTime& t);
// "%Y%m%d_%H%M%S", for file names.
std::string format_file_stamp(const LocalTime& t);

// The local time now as RFC 3339 with the local offset ("+08:00"); the
// fraction of the second only when not zero, in 3, 6 or 9 digits.
std::string rfc3339_local_now();

}  // namespace marsolin::platform
