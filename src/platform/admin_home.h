#pragma once
// The program's own folder in %ProgramData%: elevated, what the program
// writes and later reads back, hashes or hands to a system tool lives here,
// never in a folder the user can change. Each level is made with a
// protected DACL that lets only Administrators and SYSTEM write, and is
// trusted only while its owner and DACL still say so.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::platform {

class AdminHome {
 public:
  virtual ~AdminHome() = default;

  // The home, made when missing, after each of its levels was made and checked.
  // Refused with the reason otherwise.
  Result<std::filesystem::path> folder() const;
  // A folder directly inside the home (one plain name), made and checked the same way.
  Result<std::filesystem::path> subfolder(std::wstring_view name) const;
  // The same, but closed to everyone but Administrators and SYSTEM, reading
  // included (the home lets Users read); one made earlier is closed now.
  Result<std::filesystem::path> sealed_subfolder(std::wstring_view name) const;

 protected:
  // `parent`: an existing folder, not itself checked; `levels`: the folders
  // below it that make the home, each made when missing.
  AdminHome(Result<std::filesystem::path> parent, std::vector<std::wstring> levels);
  // Makes the level when missing and checks it before anything below is made.
  virtual Result<void> make_level(const std::filesystem::path& level) const = 0;
  // The same for a sealed subfolder.
  virtual Result<void> make_sealed_level(const std::filesystem::path& level) const = 0;

 private:
  Result<std::filesystem::path> inside(std::wstring_view name, bool sealed) const;

  Result<std::filesystem::path> parent_;
  std::vector<std::wstring> levels_;
};

// Why a real folder's security does not make it admin-only; none when it does.
using FolderVerdict = std::function<std::optional<std::string>(const std::filesystem::path&, PSECURITY_DESCRIPTOR)>;

// What was read of a level of the home.
struct LevelFacts {
  bool made_now = false;             // this call made it (and set its protection)
  bool real_folder = false;          // no link or file in its place
  bool descriptor_read = false;      // its owner and DACL could be read
  bool trusted = false;              // and they make it admin-only
  bool moved_aside_already = false;  // this start has moved a level aside before
  bool aside_refused = false;        // moving it aside was just refused (someone keeps it open)
};
enum class LevelStep {
  use,
  move_aside,  // someone else's folder, link or file holds the place: move it aside, make the level anew
  take_over,   // someone else's folder that cannot be moved aside: made the home's through a handle
  refuse,      // the features that need the home are off, with the reason
};
// A squatted level is moved aside (an administrator may rename anything
// there) once a start, and a real folder someone keeps open so it cannot be
// moved is taken over; a level this start made, or whose security could not
// be read, is refused, since another folder would be no better.
LevelStep untrusted_level_step(const LevelFacts& facts);

// The program's home: each level a real folder (no link in its place) owned
// by Administrators or SYSTEM, whose protected DACL lets no one else write.
// A level someone else made first is moved aside under a name of its own
// beside it and made anew, when a new one is trusted there.
class ProtectedAdminHome final : public AdminHome {
 public:
  // `parent`: the machine's %ProgramData% (or a test's own folder).
  // `verdict`: tests only (none: `admin_only_folder_refusal`), for what Wine
  // cannot show, since it keeps no owner.
  ProtectedAdminHome(Result<std::filesystem::path> parent, std::vector<std::wstring> levels,
                     FolderVerdict verdict = nullptr);

 private:
  Result<void> make_level(const std::filesystem::path& level) const override;
  Result<void> make_sealed_level(const std::filesystem::path& level) const override;

  FolderVerdict verdict_;
  mutable std::atomic<bool> moved_aside_{false};
};

// Refused when the path is a link, a file or missing: a real folder only.
Result<void> real_folder_refusal(const std::filesystem::path& path);

// %ProgramData%\Corvalde\Marsolin.
std::shared_ptr<AdminHome> program_admin_home();

// Why the folder's security does not make it admin-only (owner Administrators
// or SYSTEM, DACL protected, no allowed entry giving anyone else a right to
// change it or what it holds, no entry of a kind not read); none when it does.
std::optional<std::string> admin_only_folder_refusal(PSECURITY_DESCRIPTOR descriptor);

// What a sealed subfolder is given: the home's list without Users, so
// nothing in it is read by anyone else either.
inline constexpr const wchar_t* k_sealed_folder_sddl = L"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Why the folder is not sealed: admin-only as above, and besides no allowed
// entry, inherit-only ones included, gives anyone else any right at all.
std::optional<std::string> sealed_folder_refusal(PSECURITY_DESCRIPTOR descriptor);

}  // namespace marsolin::platform
