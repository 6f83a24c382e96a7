#include "migration/store_file.h"

#include <chrono>
#include <string>

#include "cleaner/path_judge.h"
#include "core/log.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/text.h"

namespace marsolin::migration {
namespace {

const diag::Logger g_log("varnwick_lib::commands::migration");

std::int64_t unix_ms_now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ms.count() < 0 ? 0 : static_cast<std::int64_t>(ms.count());
}

}  // namespace

Result<void> replace_store_file(const std::filesystem::path& file, std::string_view text,
                                const std::function<bool(std::string_view)>& readable, std::string_view failed) {
  if (auto old = platform::read_file(file); old && (!is_valid_utf8(*old) || !readable(*old))) {
    auto aside = file;
    aside += platform::to_wide(".bad-" + std::to_string(unix_ms_now()));
    // The file is ours, but the rename still answers to the judge.
    auto judged = cleaner::judge_path(platform::to_utf8(file.native()), cleaner::JudgeOperation::overwrite,
                                      cleaner::read_protected_places(cleaner::CleanerServices{}));
    if (!judged.passed()) return err(std::string(failed) + *judged.refusal);
    if (auto moved = platform::rename_to_new(file, aside); !moved) {
      return err(std::string(failed) + "无法保留无法解析的旧文件（" + moved.error() + "）");
    }
    g_log.warn("无法解析的旧文件已另存为 {}", platform::to_utf8(aside.native()));
  }
  if (auto written = platform::write_file_atomic(file, text); !written)
    return err(std::string(failed) + written.error());
  return ok();
}

}  // namespace marsolin::migration
