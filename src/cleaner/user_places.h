#pragma once
// The user's own places (Local AppData, Roaming AppData, Documents, Desktop
// and the profile folder) as the program uses them. The shell answers from
// HKCU, which any program of the user may point anywhere: elevated, an
// answer is taken only when it lies inside the user's own profile or is an
// ordinary folder the judge would let a move make its folder in, outside
// every account's profile; otherwise the profile's own default is used,
// below the profile folder the system's profile list names. Unelevated, the
// user's choice stands.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cleaner/path_judge.h"
#include "core/result.h"

namespace marsolin::cleaner {

enum class UserPlace { local_app_data, roaming_app_data, documents, desktop };

// "AppData\Local", "Documents", …: where the place lies in a profile.
std::wstring_view default_below_profile(UserPlace place);
// "Local AppData 文件夹", "文档文件夹", …: how the log names it.
std::string_view user_place_name(UserPlace place);

struct PlaceQuestion {
  UserPlace place = UserPlace::local_app_data;
  std::optional<std::filesystem::path> shell_answer;  // none: the shell gave none
  std::optional<std::filesystem::path> own_profile;   // from the profile list; none: unknown
  bool elevated = true;
};

struct PlaceChoice {
  std::optional<std::filesystem::path> folder;  // none: no folder can be named
  std::optional<std::string> reason;            // why the shell's answer was not taken
};

// The decision alone: `places` are the protected places (read without the
// shell's user folders, which are what is being judged) with the profile
// layout; `final_name` says where the file system leads a path.
PlaceChoice decide_user_place(const PlaceQuestion& question, const ProtectedPlaces& places,
                              const FinalName& final_name);

// The places for one run of the program, decided once; a place that
// cannot be named holds the reason.
struct UserPlaces {
  Result<std::filesystem::path> profile = err("未读取");  // elevated: the profile list's
  Result<std::filesystem::path> local_app_data = err("未读取");
  Result<std::filesystem::path> roaming_app_data = err("未读取");
  Result<std::filesystem::path> documents = err("未读取");
  Result<std::filesystem::path> desktop = err("未读取");

  const Result<std::filesystem::path>& folder(UserPlace place) const;
};

// Where the answers come from; an empty part is the real one.
struct UserPlaceSources {
  std::function<Result<std::filesystem::path>(UserPlace)> shell_answer;  // the shell's known folder
  std::function<Result<std::filesystem::path>()> listed_profile;         // the system's profile list
  std::optional<bool> elevated;  // this process's token; unknown counts as elevated
};

// Reads and decides every place, logging one warning for each answer not
// taken (the folder and why). Elevated without an entry in the profile list,
// no place is known: what needs one fails with the reason.
UserPlaces read_user_places(const UserPlaceSources& sources = {});

}  // namespace marsolin::cleaner
