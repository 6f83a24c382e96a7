#include "platform/local_time.h"

#include <windows.h>

#include <cstdio>

namespace marsolin::platform {

LocalTime local_now() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

Instant now_instant() {
  FILETIME utc{}, local{};
  ::GetSystemTimeAsFileTime(&utc);
  Instant out;
  std::uint64_t ticks = (std::uint64_t{utc.dwHighDateTime} << 32) | utc.dwLowDateTime;
  constexpr std::uint64_t k_unix_epoch_ticks = 116'444'736'000'000'000ull;
  out.unix_ms = static_cast<std::int64_t>(ticks / 10'000) - static_cast<std::int64_t>(k_unix_epoch_ticks / 10'000);
  SYSTEMTIME st{};
  if (::FileTimeToLocalFileTime(&utc, &local) && ::FileTimeToSystemTime(&local, &st)) {
    out.local = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
  } else {
    out.local = local_now();
  }
  return out;
}

std::string format_datetime(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::string format_datetime_ms(const LocalTime& t) {
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%03d", t.millisecond);
  return format_datetime(t) + buf;
}

std::string format_file_stamp(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace marsolin::platform
