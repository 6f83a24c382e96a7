#pragma once
// What the About page shows of the machine. Every source that cannot be read
// falls back to a fixed value; nothing here fails.
#include <windows.h>

#include <cstdint>
#include <string>

#include "core/json.h"

namespace marsolin::system_slim {

struct SystemInfo {
  std::string os_name;
  std::string os_version;
  std::string os_arch;
  std::string computer_name;
  std::string user_name;
  std::string cpu_info;
  std::uint32_t cpu_cores = 0;
  std::uint64_t total_memory = 0;
  std::uint64_t available_memory = 0;
  std::uint64_t uptime_seconds = 0;
};
void to_json(Json& j, const SystemInfo& info);

inline const wchar_t* const k_windows_version_key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline const wchar_t* const k_processor_key = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// The edition line from a Windows version key; "Windows" when it cannot be opened.
std::string read_os_version(HKEY root = HKEY_LOCAL_MACHINE, const wchar_t* subkey = k_windows_version_key);
// The processor's name, trimmed; else PROCESSOR_IDENTIFIER as it is; else "未知处理器".
std::string read_cpu_info(HKEY root = HKEY_LOCAL_MACHINE, const wchar_t* subkey = k_processor_key);

SystemInfo read_system_info();

}  // namespace marsolin::system_slim
