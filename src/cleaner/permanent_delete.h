#pragma once
// The permanent delete of uninstall leftovers ("深度清理"): each path passes
// the leftover safety check, is measured, deleted (a folder retried once with
// protection attributes cleared), or else marked for the next start-up.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleaner/leftover_safety.h"
#include "core/json.h"

namespace marsolin::cleaner {

struct PermanentDeleteDetail {
  std::string path;
  bool success = false;
  std::uint32_t deleted_files = 0;
  std::uint64_t freed_size = 0;
  std::optional<std::string> failure_reason;
  bool marked_for_reboot = false;
  bool needs_manual_review = false;
  LeftoverSafety safety_check;
};
void to_json(Json& j, const PermanentDeleteDetail& d);

struct PermanentDeleteResult {
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t manual_review_count = 0;
  std::uint64_t reboot_pending_count = 0;
  std::uint64_t freed_size = 0;
  std::vector<PermanentDeleteDetail> details;
  std::uint64_t duration_ms = 0;
};
void to_json(Json& j, const PermanentDeleteResult& r);

PermanentDeleteResult permanent_delete_paths(const PermanentDeleteEngine& engine, const std::vector<std::string>& paths,
                                             bool allow_executables);

}  // namespace marsolin::cleaner
