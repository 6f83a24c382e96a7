#pragma once
// What the delete commands need from other parts of the program, each behind
// one replaceable function: the data directory (for the leftover whitelist),
// the deep-junk scan's sessions and rules, and the shell's file pickers.
// Until a part is connected its stand-in answers the safe way: no data
// directory (so the whitelist counts as unreadable and nothing is deleted),
// no session, no deep-junk rule matching, no picker.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::cleaner {

// ---- data directory ----------------------------------------------------------
using DataDirSource = std::function<Result<std::filesystem::path>()>;
void set_data_dir_source(DataDirSource source);
Result<std::filesystem::path> current_data_dir_for_cleaner();

// ---- deep junk scan -----------------------------------------------------------
class DeepJunkServices {
 public:
  virtual ~DeepJunkServices() = default;
  // The files of the named categories of a stored deep-scan session, less
  // the excluded paths; or the session's error text.
  virtual Result<std::vector<std::string>> collect_deep_junk_session_files(
      const std::string& scan_id, const std::vector<std::string>& category_names,
      const std::vector<std::string>& excluded_paths) = 0;
  // The deep-junk category code of a path, 255 when no rule matches.
  virtual std::uint8_t classify_deep_junk_path(std::string_view path) = 0;
  // An item of the current user's recycle bin.
  virtual bool is_current_user_recycle_item(std::string_view path) = 0;
};
inline constexpr std::uint8_t k_no_deep_junk_rule = 255;
DeepJunkServices& deep_junk_services();
void set_deep_junk_services(DeepJunkServices* services);  // nullptr: the stand-in

// ---- pickers --------------------------------------------------------------------
enum class PickKind { files, folders };
// Opens the native picker (several files or several folders) titled `title`
// and answers the chosen paths; an empty list when the user cancels.
using PathPicker = std::function<Result<std::vector<std::string>>(PickKind kind, const std::string& title)>;
void set_path_picker(PathPicker picker);
Result<std::vector<std::string>> pick_paths(PickKind kind, const std::string& title);

}  // namespace marsolin::cleaner
