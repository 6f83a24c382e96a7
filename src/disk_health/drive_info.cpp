#include "disk_health/drive_info.h"

#include <windows.h>

#include <algorithm>

#include "core/json_float.h"
#include "core/log.h"
#include "platform/drive_letter.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "system_slim/system_drive.h"

namespace marsolin::disk_health {
namespace {

const diag::Logger g_log("varnwick_lib::commands::disk");

std::string utf8_of(char32_t c) {
  std::wstring wide;
  if (c >= 0x10000 && c <= 0x10FFFF) {
    wide = {static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
            static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
  } else {
    wide = {static_cast<wchar_t>(c > 0x10FFFF ? 0xFFFD : c)};
  }
  return platform::to_utf8(wide);
}

bool equals_ntfs(const std::string& name) {
  if (name.size() != 4) return false;
  std::string lower = name;
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower == "ntfs";
}

// SystemDrive without trailing backslashes and in upper case ("C:").
std::string system_drive_text() {
  std::string value = platform::environment_text(L"SystemDrive").value_or("C:");
  while (!value.empty() && value.back() == '\\') value.pop_back();
  for (char& ch : value) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return value;
}

DiskInfo space_fields(const LocalDrive& d, std::string drive_letter) {
  return DiskInfo{d.total_space, d.used_space, d.free_space, usage_percent(d.used_space, d.total_space),
                  std::move(drive_letter)};
}

}  // namespace

void to_json(Json& j, const LocalDrive& d) {
  j = Json::object();
  j["drive_letter"] = d.drive_letter;
  j["root_path"] = d.root_path;
  j["volume_name"] = d.volume_name;
  j["file_system"] = d.file_system;
  j["total_space"] = d.total_space;
  j["used_space"] = d.used_space;
  j["free_space"] = d.free_space;
  j["usage_percent"] = json_f32(d.usage_percent);
  j["is_system"] = d.is_system;
  j["is_ntfs"] = d.is_ntfs;
}

void to_json(Json& j, const DiskInfo& d) {
  j = Json::object();
  j["total_space"] = d.total_space;
  j["used_space"] = d.used_space;
  j["free_space"] = d.free_space;
  j["usage_percent"] = json_f32(d.usage_percent);
  j["drive_letter"] = d.drive_letter;
}

float usage_percent(std::uint64_t used, std::uint64_t total) {
  if (total == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(used) / static_cast<double>(total) * 100.0);
}

Result<LocalDrive> read_drive_info(char32_t c, platform::VolumeProbe& probe) {
  char32_t upper = (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c;
  if (upper < U'A' || upper > U'Z') return err("无效的磁盘盘符: " + utf8_of(c));
  const char letter = static_cast<char>(upper);

  LocalDrive d;
  d.drive_letter = strfmt("{}:", letter);
  d.root_path = strfmt("{}:\\", letter);
  const std::wstring root{static_cast<wchar_t>(letter), L':', L'\\'};
  auto space = probe.space(root);
  if (!space) return err(strfmt("无法获取 {} 磁盘容量信息", d.root_path));
  if (auto names = probe.names(root)) {
    d.volume_name = std::move(names->volume_name);
    d.file_system = std::move(names->file_system);
  }
  d.total_space = space->total;
  d.free_space = space->total_free;
  d.used_space = space->total > space->total_free ? space->total - space->total_free : 0;
  d.usage_percent = usage_percent(d.used_space, d.total_space);
  d.is_system = system_drive_text() == d.drive_letter;
  d.is_ntfs = equals_ntfs(d.file_system);
  return d;
}

Result<DiskInfo> disk_info_for_drive(char32_t c, platform::VolumeProbe& probe) {
  auto d = read_drive_info(c, probe);
  if (!d) return std::move(d).take_error();
  return space_fields(*d, utf8_of(c));
}

Result<DiskInfo> get_disk_info(platform::VolumeProbe& probe) {
  g_log.info("获取磁盘信息");
  auto d = read_drive_info(static_cast<char32_t>(system_slim::system_drive_letter()), probe);
  if (!d) return std::move(d).take_error();
  return space_fields(*d, d->drive_letter);
}

Result<std::vector<LocalDrive>> get_local_drives(platform::VolumeProbe& probe) {
  g_log.info("获取本机固定磁盘分区列表");
  std::uint32_t mask = probe.logical_drives();
  if (mask == 0) return err("无法读取本机磁盘分区列表");
  std::vector<LocalDrive> drives;
  for (int bit = 0; bit < 26; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const char letter = static_cast<char>('A' + bit);
    const std::wstring root{static_cast<wchar_t>(letter), L':', L'\\'};
    if (probe.drive_type(root) != DRIVE_FIXED) continue;
    auto d = read_drive_info(static_cast<char32_t>(letter), probe);
    if (!d) {
      g_log.warn("读取磁盘 {} 信息失败: {}", strfmt("{}:\\", letter), d.error());
      continue;
    }
    drives.push_back(std::move(*d));
  }
  std::sort(drives.begin(), drives.end(),
            [](const LocalDrive& a, const LocalDrive& b) { return a.drive_letter < b.drive_letter; });
  return drives;
}

Result<char> parse_drive_letter_arg(const std::optional<std::string>& arg) {
  std::string text = arg ? *arg : platform::environment_text(L"SystemDrive").value_or("C:");
  auto letter = platform::drive_letter_in(text);
  if (!letter) return err("无效的磁盘盘符");
  return *letter;
}

}  // namespace marsolin::disk_health
