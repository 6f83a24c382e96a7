#pragma once
// The guarded delete of the large-file, duplicate-file and chat screens:
// each path permanently, after the safety guards, with a read-only retry and
// reboot marking for a locked file where temporary data is expected.
#include <cstdint>
#include <string>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "core/json.h"

namespace marsolin::cleaner {

struct FailedFile {
  std::string path;
  std::string reason;
};
void to_json(Json& j, const FailedFile& f);

struct DeleteResult {
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t reboot_pending_count = 0;
  std::uint64_t freed_size = 0;
  std::uint64_t reboot_pending_size = 0;
  bool needs_reboot = false;
  std::vector<FailedFile> failed_files;
};
void to_json(Json& j, const DeleteResult& r);

inline constexpr const char* k_refused_protected = "系统保护路径，禁止删除";
// A file in use that is not queued for the next start (it lies where a
// non-administrator can write): it stays, and a later try may take it.
inline constexpr const char* k_in_use_kept = "文件正被其他程序使用，已保留；关闭占用它的程序后可再试: ";

DeleteResult delete_paths_guarded(const CleanerServices& services, const std::vector<std::string>& paths);

}  // namespace marsolin::cleaner
