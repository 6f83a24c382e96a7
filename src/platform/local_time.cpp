#include "platform/local_time.h"

#include <windows.h>

#include <cstdio>

namespace marsolin::platform {

LocalTime local_now() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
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
