#pragma once
// Whether a folder left behind by an uninstalled program may be deleted:
// never what the user whitelisted (nor a folder holding it), never system or
// user folders, volume or profile roots, and folders with program files only
// when the caller allows them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/path_judge.h"
#include "core/json.h"
#include "cleaner/leftover_whitelist.h"

namespace marsolin::cleaner {

struct LeftoverSafety {
  enum class Kind { Safe, ContainsExecutables, InProtectedPath };
  Kind kind = Kind::Safe;
  std::vector<std::string> files;  // ContainsExecutables
  std::string reason;              // InProtectedPath

  static LeftoverSafety safe() { return {}; }
  static LeftoverSafety protected_by(std::string why) { return {Kind::InProtectedPath, {}, std::move(why)}; }
};
void to_json(Json& j, const LeftoverSafety& s);

// Built once per command: the whitelist as read (or why it could not be),
// and where the profiles and ProgramData are.
struct PermanentDeleteEngine {
  std::vector<scanner::LeftoverWhitelistEntry> whitelist;
  std::optional<std::string> whitelist_error;
  ProfileLayout profiles;
  std::vector<std::string> program_data_roots;  // lower-cased canonical
  ProtectedPlaces places;
  // Whether the leftover scan would list the path (as given, and where it
  // leads); none: every place the rules above allow.
  std::function<bool(std::string_view given, std::string_view resolved)> scan_would_list;
  // The registered program that still owns the path (as given, or where it
  // leads), asked when program files are allowed; none: nothing is owned.
  std::function<std::optional<std::string>(std::string_view given, std::string_view resolved)> installed_owner;
  // Who may write where (for reboot marking) and the walk's test seam.
  CleanerServices services;
};

PermanentDeleteEngine make_permanent_delete_engine(const CleanerServices& services,
                                                   const std::filesystem::path& whitelist_file);

LeftoverSafety check_permanent_delete_safety(const PermanentDeleteEngine& engine, const std::string& path,
                                             bool allow_executables);
std::string describe_leftover_safety(const LeftoverSafety& s);

}  // namespace marsolin::cleaner
