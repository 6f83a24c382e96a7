#pragma once
// The program's small JSON files of records and lists (the migration
// records, the custom folders, the startup records, the driver backup
// list): read whole, written whole through a temporary file. A file that
// is there but cannot be read or parsed is an error, never an empty list,
// and is never written over, since it may be the only way back. Every
// load-change-save holds the file's lock across the program's copies.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/file_lock.h"

namespace marsolin::cleaner {

template <class T>
struct StoreFormat {
  // Names the file in every failure ("迁移记录").
  std::string_view what;
  // Strict: content it refuses makes the file unreadable.
  std::function<Result<T>(std::string_view)> parse;
  std::function<std::string(const T&)> text;
};

// "<doing><what>失败 <file>: <why>".
std::string store_failure(std::string_view doing, std::string_view what, const std::filesystem::path& file,
                          std::string_view why);

// The file's text, or none when there is no file; an error naming the file
// when it cannot be read or is not UTF-8.
Result<std::optional<std::string>> read_store_text(const std::filesystem::path& file, std::string_view what);

// Replaces the file with `text`, under its lock. Content already there that
// cannot be read, or that `readable` refuses, stays: the save fails.
Result<void> replace_store_text(const std::filesystem::path& file, std::string_view text, std::string_view what,
                                const std::function<bool(std::string_view)>& readable);

// The file's lock, held by the caller from its load to its save.
Result<platform::FileLock> lock_store(const std::filesystem::path& file, std::string_view what);

// No file gives an empty value.
template <class T>
Result<T> load_store(const std::filesystem::path& file, const StoreFormat<T>& format) {
  auto text = read_store_text(file, format.what);
  if (!text) return std::move(text).take_error();
  if (!*text) return T{};
  auto parsed = format.parse(**text);
  if (!parsed) return err(store_failure("解析", format.what, file, parsed.error()));
  return parsed;
}

template <class T>
Result<void> save_store(const std::filesystem::path& file, const StoreFormat<T>& format, const T& value) {
  std::string text;
  try {
    text = format.text(value);
  } catch (const std::exception& e) {
    return err(store_failure("序列化", format.what, file, e.what()));
  }
  return replace_store_text(file, text, format.what,
                            [&](std::string_view old) { return format.parse(old).has_value(); });
}

}  // namespace marsolin::cleaner
