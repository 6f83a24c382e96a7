#include "cleaner/store_file.h"

#include "core/strfmt.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/read_present.h"
#include "platform/text.h"

namespace marsolin::cleaner {

std::string store_failure(std::string_view doing, std::string_view what, const std::filesystem::path& file,
                          std::string_view why) {
  return strfmt("{}{}失败 {}: {}", doing, what, platform::to_utf8(file.native()), why);
}

Result<std::optional<std::string>> read_store_text(const std::filesystem::path& file, std::string_view what) {
  // Only a file that is not there counts as empty: one that could not be read
  // (held without share-read, refused) may be the only way back.
  auto text = platform::read_file_if_present(file);
  if (!text) return err(store_failure("读取", what, file, text.error()));
  if (*text && !is_valid_utf8(**text)) return err(store_failure("读取", what, file, "不是有效的 UTF-8 文本"));
  return text;
}

Result<platform::FileLock> lock_store(const std::filesystem::path& file, std::string_view what) {
  auto held = platform::lock_file(file);
  if (!held) return err(store_failure("锁定", what, file, held.error()));
  return held;
}

Result<void> replace_store_text(const std::filesystem::path& file, std::string_view text, std::string_view what,
                                const std::function<bool(std::string_view)>& readable) {
  auto held = lock_store(file, what);
  if (!held) return std::move(held).take_error();
  auto old = read_store_text(file, what);
  if (!old) return err(store_failure("写入", what, file, "已有的文件无法读取，未写入（" + old.error() + "）"));
  if (*old && !readable(**old)) {
    return err(store_failure("写入", what, file, "已有的文件无法解析，未写入，以免覆盖其中的记录"));
  }
  if (auto folder = file.parent_path(); !folder.empty()) {
    if (auto made = platform::make_dirs(folder); !made) return err(store_failure("写入", what, file, made.error()));
  }
  if (auto written = platform::write_file_atomic(file, text); !written) {
    return err(store_failure("写入", what, file, written.error()));
  }
  return ok();
}

}  // namespace marsolin::cleaner
