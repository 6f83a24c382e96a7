#pragma once
// The one judge every delete, shred, move and emptying asks before it acts
// on a path. It refuses, whatever the engine's own rules say:
// - spellings that name something other than they seem: relative forms,
//   devices ("\\.\", "\\?\GLOBALROOT", CON, NUL, COM1, …), streams ("x::$DATA",
//   "x:s"), shares of this machine and administrative shares, names ending
//   in "." or " " (Win32 would act on a sibling without them), and "." or
//   ".." in a path a scan produced (a scan never writes one);
// - a path that is or contains a protected place: the Windows and system
//   folders, Program Files, ProgramData and its Microsoft folder, the users
//   folder, every profile with its AppData folders and its top folders,
//   every whitelisted folder, the program's own folder and its data folder,
//   read from the running system besides the fixed C: names;
// - what the system cannot live without, wherever the path lies: the
//   critical file names (a profile's registry hives, the boot files), and
//   the MSI cache and the machine's private keys with everything in them
//   (the MSI cache's patch cache stays junk).
// A path that leads to a drive's administrative share ("\\host\C$\x",
// a mapped drive letter) is judged as the drive path it names.
// It judges two forms: the canonical text and where the file system really
// leads (links in parent folders followed); refused by either is refused.
// Engines run their own rules on both forms through `either`.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "cleaner/leftover_whitelist.h"
#include "cleaner/path_guard.h"
#include "platform/walk.h"

namespace marsolin::cleaner {

enum class JudgeOperation {
  remove,              // delete or empty what the user chose
  remove_scan_result,  // a path a scan produced (deep junk, leftovers)
  shred,
  empty_contents,  // the folder stays, everything inside goes
  move_source,     // removing the source of a move whose copy was verified
  move_target,     // the folder a move creates, removed again when it rolls back
  overwrite,       // a file the user named is replaced (a saved report)
};

struct ProtectedPlaces {
  std::vector<std::string> places;       // comparison forms (platform::path_compare_form)
  std::vector<std::string> top_folders;  // a profile's own folders: a verified move may take them
  std::vector<std::string> own_names;    // this machine's names, lower case, for UNC paths
  std::vector<std::string> windows;      // the Windows folder: nothing in it moves
  // Where only administrators write (the Windows folder, Program Files,
  // ProgramData): a move never makes its folder inside one.
  std::vector<std::string> machine;
  // Refused with everything inside them; an opening inside one is not.
  std::vector<std::string> sealed;
  std::vector<std::string> openings;
  ProfileLayout profiles;
  // The leftover whitelist as read: a path it covers, as given or where its
  // own link leads, is refused.
  std::vector<scanner::LeftoverWhitelistEntry> whitelist;
};

// What the shell answers for the user's own folders (Local AppData,
// Documents, …, from HKCU): protected places too, or left out where those
// answers are themselves being judged.
enum class ShellUserFolders { protect, left_out };

// Read once per request: the running system's folders, the fixed C: ones,
// the leftover whitelist and the data directory when there is one, this program.
ProtectedPlaces read_protected_places(const CleanerServices& services,
                                      ShellUserFolders user_folders = ShellUserFolders::protect);

struct Judgement {
  CanonicalPath lexical;               // the text made canonical
  std::string resolved;                // where the file system leads, display form
  std::string resolved_lowered;        // resolved, lower-cased with the full mapping
  std::optional<std::string> refusal;  // why, for the log

  bool passed() const { return !refusal; }
  // A rule of an engine, run on both forms: true when either hits.
  bool either(const std::function<bool(std::string_view)>& rule) const {
    return rule(lexical.lowered) || rule(resolved_lowered);
  }
};

Judgement judge_path(std::string_view given, JudgeOperation op, const ProtectedPlaces& places);

// How a removal of a judged path goes: it stops at anything that no longer
// lies where the judge found the path.
platform::RemovalOptions removal_within(const Judgement& j, const CleanerServices& services);
platform::RemovalOptions removal_within(const Judgement& j);

// Where only administrators write: the Windows folder, Program Files and
// ProgramData, as the system names them and where their links lead.
std::vector<std::string> read_machine_places();
// The one of them a path lies in (or is), as written or where the links in
// its parent folders lead.
std::optional<std::string> machine_place_holding(std::string_view path, const std::vector<std::string>& machine);

// Where the file system leads a full path, links in its parent folders
// followed and the last component not (display form); the canonical text
// when nothing of it can be opened.
std::string resolve_on_disk(std::string_view given);

// What the system names the file at an extended-length path, its last part
// a link followed only when `follow`: nothing when it cannot be opened, an
// empty name when it can but its name cannot be read.
using FinalName = std::function<std::optional<std::wstring>(const std::wstring& path, bool follow)>;
// resolve_on_disk over `final_name`: the deepest existing part as the system
// names it with the rest appended. A link that is that part is followed when
// the path goes on below it (a folder would be made through it), never when
// it is the path's last part; nothing when such a link cannot be followed.
// With `follow_last` the path's own last part is followed too, for a folder
// something will be made in.
std::optional<std::string> resolve_through_links(const CanonicalPath& p, const FinalName& final_name,
                                                 bool follow_last = false);
// The system's own answer.
std::optional<std::wstring> final_name_on_disk(const std::wstring& path, bool follow);

// Where a usable canonical path leads, as the judge takes it: through its
// links (resolve_through_links), a drive's share named as that drive's path.
struct Destination {
  std::string resolved;                // display form
  std::optional<std::string> refusal;  // a link that leads nowhere to be seen, a share of this machine
};
Destination destination_of(const CanonicalPath& lexical, const std::vector<std::string>& own_names,
                           const FinalName& final_name, bool follow_last = false);

// Why one form of a path (as written or where it leads) may not be acted on
// by `op`: a volume root, a critical name, the users folder or a profile
// root, or a protected place it is, holds or (by the operation) lies in.
std::optional<std::string> place_refusal(std::string_view form, JudgeOperation op, const ProtectedPlaces& places);

// ---- parts of the judge without the file system (tested by tables) ----------

// Why the text, as given, names something else; nothing when it is plain.
std::optional<std::string> spelling_problem(std::string_view given, JudgeOperation op,
                                            const std::vector<std::string>& own_names);

// The protected place the path is or contains, if any (comparison forms).
std::optional<std::string> protected_place_within(std::string_view path, JudgeOperation op,
                                                  const ProtectedPlaces& places);

// Where a UNC path on a share leads: a drive's administrative share of any
// host names that drive's path ("\\host\C$\x" -> "C:\x"); another share of
// this machine names a folder that cannot be told from here.
struct ShareTarget {
  bool this_machine = false;
  std::optional<std::string> drive_path;
};
ShareTarget share_target(std::string_view path, const std::vector<std::string>& own_names);

// The places a profile root brings with it ("…\AppData\Local", "…\Documents").
void add_profile_places(std::string_view profile_root, ProtectedPlaces& places);

}  // namespace marsolin::cleaner
