#include "platform/kept_facts.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/case_fold.h"
#include "platform/long_path.h"

namespace marsolin::platform {
namespace {

std::uint64_t ticks_of(const LARGE_INTEGER& t) { return static_cast<std::uint64_t>(t.QuadPart); }

unique_handle open_entry(const std::filesystem::path& path, DWORD access) {
  return unique_handle(::CreateFileW(long_path_of(path).c_str(), access,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

}  // namespace

Result<KeptFacts> read_kept_facts(const std::filesystem::path& path) {
  unique_handle h = open_entry(path, FILE_READ_ATTRIBUTES);
  if (!h) return err(last_error_text());
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof info)) return err(last_error_text());
  return KeptFacts{info.FileAttributes & k_kept_attributes, ticks_of(info.CreationTime), ticks_of(info.LastWriteTime)};
}

Result<void> apply_kept_facts(const std::filesystem::path& path, const KeptFacts& facts) {
  unique_handle h = open_entry(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  if (!h) return err(last_error_text());
  FILE_BASIC_INFO now{};
  if (!::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &now, sizeof now)) return err(last_error_text());
  FILE_BASIC_INFO info{};  // zero: left as it is (access and change times)
  info.CreationTime.QuadPart = static_cast<LONGLONG>(facts.creation_time);
  info.LastWriteTime.QuadPart = static_cast<LONGLONG>(facts.last_write_time);
  // Of the bits a move does not keep, only the settable ones the copy was
  // given stay; zero would mean "unchanged", so a bare entry is written as normal.
  DWORD attributes = (now.FileAttributes & (FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE)) | facts.attributes;
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!::SetFileInformationByHandle(h.get(), FileBasicInfo, &info, sizeof info)) return err(last_error_text());
  return ok();
}

Keeping keeping_of(std::string_view file_system) {
  constexpr std::uint64_t k_10ms = 100'000, k_2s = 20'000'000;
  constexpr std::uint32_t k_fat_attributes = k_kept_attributes & ~std::uint32_t{FILE_ATTRIBUTE_NOT_CONTENT_INDEXED};
  const std::string name = ascii_lower(file_system);
  if (name == "fat" || name == "fat12" || name == "fat16" || name == "fat32") return {k_10ms, k_2s, k_fat_attributes};
  if (name == "exfat") return {k_10ms, k_10ms, k_fat_attributes};
  return {};
}

std::optional<std::string> kept_facts_differ(const KeptFacts& wanted, const KeptFacts& found, const Keeping& keeping) {
  std::string out;
  auto add = [&](const char* what) {
    if (!out.empty()) out += "、";
    out += what;
  };
  auto within = [](std::uint64_t a, std::uint64_t b, std::uint64_t step) { return (a > b ? a - b : b - a) < step; };
  if (wanted.attributes != found.attributes) add("属性");
  if (!within(wanted.creation_time, found.creation_time, keeping.creation_step)) add("创建时间");
  if (!within(wanted.last_write_time, found.last_write_time, keeping.write_step)) add("修改时间");
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace marsolin::platform
