#include "system_slim/system_info.h"

#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "system_slim/os_version.h"

namespace marsolin::system_slim {
namespace {

std::string text_value(const platform::RegKey& key, const wchar_t* name) {
  auto v = key.read_string(name);
  return v ? platform::to_utf8(*v) : std::string();
}

// Unicode White_Space; all of it lies in the basic plane.
bool is_white_space(wchar_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::wstring trim_white_space(std::wstring s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end && is_white_space(s[begin])) ++begin;
  while (end > begin && is_white_space(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

std::string environment_or(const wchar_t* name, const char* fallback) {
  return platform::environment_text(name).value_or(fallback);
}

}  // namespace

void to_json(Json& j, const SystemInfo& info) {
  j = Json::object();
  j["os_name"] = info.os_name;
  j["os_version"] = info.os_version;
  j["os_arch"] = info.os_arch;
  j["computer_name"] = info.computer_name;
  j["user_name"] = info.user_name;
  j["cpu_info"] = info.cpu_info;
  j["cpu_cores"] = info.cpu_cores;
  j["total_memory"] = info.total_memory;
  j["available_memory"] = info.available_memory;
  j["uptime_seconds"] = info.uptime_seconds;
}

std::string read_os_version(HKEY root, const wchar_t* subkey) {
  auto key = platform::RegKey::open(root, subkey, KEY_READ);
  if (!key) return "Windows";
  WindowsVersionValues v;
  v.product_name = text_value(*key, L"ProductName");
  v.display_version = text_value(*key, L"DisplayVersion");
  v.current_build = text_value(*key, L"CurrentBuild");
  auto ubr = key->read_dword(L"UBR");
  v.ubr = ubr ? *ubr : 0;
  return os_version_text(v);
}

std::string read_cpu_info(HKEY root, const wchar_t* subkey) {
  if (auto key = platform::RegKey::open(root, subkey, KEY_READ)) {
    if (auto name = key->read_string(L"ProcessorNameString"); name && !name->empty()) {
      return platform::to_utf8(trim_white_space(*name));
    }
  }
  return environment_or(L"PROCESSOR_IDENTIFIER", "未知处理器");
}

SystemInfo read_system_info() {
  SystemInfo info;
  info.os_name = "Microsoft Windows";
  info.os_version = read_os_version();
  info.os_arch = "x64 (64位)";
  info.computer_name = environment_or(L"COMPUTERNAME", "未知");
  info.user_name = environment_or(L"USERNAME", "未知");
  info.cpu_info = read_cpu_info();

  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  info.cpu_cores = system.dwNumberOfProcessors;

  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (::GlobalMemoryStatusEx(&memory)) {
    info.total_memory = memory.ullTotalPhys;
    info.available_memory = memory.ullAvailPhys;
  }
  info.uptime_seconds = ::GetTickCount64() / 1000;
  return info;
}

}  // namespace marsolin::system_slim
