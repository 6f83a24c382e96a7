#pragma once
// What the delete engines need from other parts of the program: the data
// directory (for the leftover whitelist) and the junk scans' sessions and
// rules. Start-up fills one value and the commands hand it down; a part
// left empty answers the safe way: no data directory (so the whitelist counts
// as unreadable and nothing is deleted), no session, no deep-junk rule
// matching.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::cleaner {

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
  // The quick junk scan's judgement of its own categories' roots, read once
  // for a request: true for a path that scan would list.
  virtual std::function<bool(std::string_view)> quick_junk_rule() = 0;
};
inline constexpr std::uint8_t k_no_deep_junk_rule = 255;

using DataDirSource = std::function<Result<std::filesystem::path>()>;

struct CleanerServices {
  DataDirSource data_dir;                       // none: no data directory
  std::shared_ptr<DeepJunkServices> deep_junk;  // none: no session, no rule
  // Whether someone other than an administrator can write the object at a
  // path. None: its owner and access list as the system keeps them.
  std::function<bool(const std::filesystem::path&)> non_admin_writable;
  // Tests only: runs between the steps of the delete walk, with the entry
  // about to be opened.
  std::function<void(const std::filesystem::path&)> between_walk_steps;

  // A delete queued for the next start is carried out by SYSTEM, by name,
  // before anyone logs on, and only an administrator can queue one: refused
  // for a path that is, or lies below, anything a non-administrator can
  // write, who could swap a folder on its way for a link.
  bool boot_delete_allowed(const std::wstring& win32) const;

  Result<std::filesystem::path> data_directory() const;
  // The scan's services, or the stand-in that refuses everything.
  DeepJunkServices& deep_junk_scan() const;
};

}  // namespace marsolin::cleaner
