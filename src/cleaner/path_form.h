#pragma once
// The shape of a path text before the system resolves it: the guards only
// ever judge a full path, so relative, drive-relative and device forms are
// told apart here, and the extended-length prefixes are taken off.
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::cleaner {

enum class PathForm {
  absolute,        // "C:\x" or "\\server\share\x"
  relative,        // "x\y", ".\x", "" and anything else without a root
  drive_relative,  // "C:" or "C:x": relative to that drive's current folder
  root_relative,   // "\x": relative to the current drive
  device,          // "\\.\PhysicalDrive0", "\\?\Volume{…}\", "\\?\GLOBALROOT\…"
};

struct PathText {
  PathForm form = PathForm::relative;
  std::string text;  // "/" folded to "\", extended-length prefix removed
};

// "\\?\C:\x" and "\\.\C:\x" become "C:\x", "\\?\UNC\s\h\x" becomes "\\s\h\x".
PathText read_path_text(std::string_view given);

// "x:\" or "\\server\share" (trailing "\" allowed), on a canonical text.
bool is_volume_root(std::string_view canonical);

// Removes trailing "\" but never below a volume root.
std::string trim_trailing_separators(std::string text);

// Where the users' profiles live, lower-cased canonical texts: the users
// folder of every drive that holds a profile, and every profile root.
struct ProfileLayout {
  std::vector<std::string> users_roots;
  std::vector<std::string> profile_roots;
  // The running user's own profile and the one all users share.
  std::vector<std::string> own_roots;
};

// The users folder itself ("x:\users" on any drive, or a listed users root).
bool is_users_root(std::string_view lowered, const ProfileLayout& layout);
// A profile root: a listed one, or "x:\users\<name>" on any drive.
bool is_profile_root(std::string_view lowered, const ProfileLayout& layout);
// A direct child of a profile root ("…\<name>\Documents", "…\<name>\AppData").
bool is_profile_top_folder(std::string_view lowered, const ProfileLayout& layout);
// The profile's AppData folder, or its Local, LocalLow or Roaming folder.
bool is_app_data_root(std::string_view lowered, const ProfileLayout& layout);
// Inside (or itself) a profile root that is neither the running user's own
// nor the shared one: another account's files.
bool in_other_profile(std::string_view lowered, const ProfileLayout& layout);

}  // namespace marsolin::cleaner
