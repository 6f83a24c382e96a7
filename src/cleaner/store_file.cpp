#include "cleaner/store_file.h"

#include <string>

#include "cleaner/path_judge.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/read_present.h"
#include "platform/text.h"

namespace marsolin::cleaner {

Result<void> replace_store_file(const std::filesystem::path& file, std::string_view text, const StoreFileRules& rules) {
  const std::string failed(rules.failed);
  // Only a file that is not there counts as empty: one that could not be read
  // (held without share-read, refused) may be the only way back, and stays.
  auto old = platform::read_file_if_present(file);
  if (!old) return err(failed + "无法读取已有的文件，未写入（" + old.error() + "）");
  if (*old && (!is_valid_utf8(**old) || !rules.readable(**old))) {
    auto aside = file;
    aside += platform::to_wide(".bad-" + std::to_string(rules.stamp));
    // The file is ours, but the rename still answers to the judge.
    auto judged = judge_path(platform::to_utf8(file.native()), JudgeOperation::overwrite,
                             read_protected_places(CleanerServices{}));
    if (!judged.passed()) return err(failed + *judged.refusal);
    if (auto moved = platform::rename_to_new(file, aside); !moved) {
      return err(failed + "无法保留无法解析的旧文件（" + moved.error() + "）");
    }
    if (rules.kept_aside) rules.kept_aside(aside);
  }
  if (auto written = platform::write_file_atomic(file, text); !written) return err(failed + written.error());
  return ok();
}

}  // namespace marsolin::cleaner
