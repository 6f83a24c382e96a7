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

std::string rfc3339_local_now() {
  FILETIME utc_ft{};
  ::GetSystemTimePreciseAsFileTime(&utc_ft);
  SYSTEMTIME utc{}, local{};
  if (!::FileTimeToSystemTime(&utc_ft, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    local = utc;
  }
  FILETIME local_ft{}, utc_ms_ft{};
  ::SystemTimeToFileTime(&local, &local_ft);
  ::SystemTimeToFileTime(&utc, &utc_ms_ft);
  auto ticks = [](const FILETIME& f) {
    return static_cast<std::int64_t>((std::uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime);
  };
  // The offset between two readings of the same instant, in whole minutes.
  std::int64_t offset_min = (ticks(local_ft) - ticks(utc_ms_ft)) / 600'000'000;
  std::int64_t hundred_ns = ticks(utc_ft) % 10'000'000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.wYear, local.wMonth, local.wDay, local.wHour,
                local.wMinute, local.wSecond);
  std::string out = buf;
  if (hundred_ns != 0) {
    std::int64_t ns = hundred_ns * 100;
    if (ns % 1'000'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(ns / 1'000'000));
    } else if (ns % 1'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(ns / 1'000));
    } else {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(ns));
    }
    out += buf;
  }
  char sign = offset_min < 0 ? '-' : '+';
  if (offset_min < 0) offset_min = -offset_min;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, static_cast<int>(offset_min / 60),
                static_cast<int>(offset_min % 60));
  return out + buf;
}

std::string format_file_stamp(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace marsolin::platform
