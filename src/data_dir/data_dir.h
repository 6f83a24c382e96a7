#pragma once
// The data directory: the one folder where the back end keeps what outlives
// a run.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "data_dir/config_file.h"
#include "runtime/runtime.h"

namespace marsolin::data_dir {

std::optional<DataDirConfig> load_data_dir_config(const std::filesystem::path& file);
// Creates the folder with its parents, writes and deletes an empty
// ".corvalde-write-probe-<pid>" in it.
Result<void> probe_dir_writable(const std::filesystem::path& folder);

// What a copy left out: links, at an item or inside one, never read through.
using NotCopied = std::vector<std::filesystem::path>;
// "未复制的链接: a、b"; empty when nothing was left out.
std::string not_copied_text(const NotCopied& left_out);

// Copies the named data items (folders merged, files only where the target
// has none of that name), stopping at the first failure. Nothing is read
// through a link: an item that is a link, and links inside the items, are
// not copied and come back as left out.
Result<NotCopied> copy_data_items(const std::filesystem::path& source, const std::filesystem::path& target,
                                  std::span<const std::wstring_view> items = k_data_items);
Result<NotCopied> copy_data_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// An existing path: its canonical final path ("\\?\" form); otherwise the
// path made absolute against the working directory.
Result<std::filesystem::path> resolve_absolute_path(const std::filesystem::path& path);

// The data directory of one copy of the program: resolved once, on first
// use, from "config.json" in the base folder's "config"; every caller gets a
// copy of the path and joins its own names to it. Only `change_to` replaces
// it. The program has one (`program_data_directory`); tests make their own.
class DataDirectory {
 public:
  explicit DataDirectory(runtime::Installation copy = {}) : copy_(std::move(copy)) {}
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;

  const runtime::Installation& installation() const { return copy_; }
  bool portable() const { return runtime::current_exe_is_portable(copy_); }

  // A copy of the current data directory; the first call resolves it (other
  // threads wait for that one resolution). Never fails.
  std::filesystem::path current();
  // The current data directory as text.
  std::string text();

  // Why the folder "config.json" names was not taken (judged as a move's
  // target is); none when it was, or when the file names none.
  std::optional<std::string> configured_refusal();

  struct Resolution {
    std::filesystem::path folder;
    std::optional<std::string> refused;  // the configured folder was refused: why
  };
  // The resolution itself: brings older layouts into the current one, judges
  // a configured folder (a refused one is neither made nor written, and the
  // default is used), probes that the folder can be written and rewrites
  // "config.json" unless it named a refused folder. Never fails.
  Resolution resolve() const;

  // "config.json" in the base folder's "config"; none without a base folder.
  std::optional<std::filesystem::path> config_file() const;
  // The base folder joined with "data"; "." without a base folder.
  std::filesystem::path default_dir() const;
  // "Corvalde" under the known folder Local AppData, where older builds kept everything.
  std::optional<std::filesystem::path> legacy_base() const;

  Result<void> save_config(const std::filesystem::path& data_dir) const;
  std::filesystem::path choose_writable(const std::filesystem::path& folder, bool portable) const;
  void migrate_legacy_default(const std::filesystem::path& default_dir, bool portable) const;

  // Moves the data directory to `new_dir` (an absolute folder, empty or not
  // yet existing, neither inside the current one nor containing it): copies
  // the data items, records the folder in "config.json", then switches.
  // Answers what the copy left out.
  Result<NotCopied> change_to(const std::string& new_dir);

 private:
  void copy_legacy_portable_config(const std::filesystem::path& config_file) const;

  runtime::Installation copy_;
  std::mutex init_lock_;  // held only while resolving, so other callers wait
  std::atomic<bool> resolved_{false};
  std::shared_mutex lock_;  // around `path_` only
  std::filesystem::path path_;
  std::optional<std::string> refused_;  // with `path_`
};

// The running program's data directory.
DataDirectory& program_data_directory();

}  // namespace marsolin::data_dir
