// Elevated, a per-user folder the shell names (from HKCU, which the user's
// programs write) is taken only inside the user's own profile or as an
// ordinary folder outside every protected place and every account's
// profile; anything else gives way to the profile's own default.
#include <gtest/gtest.h>

#include <map>

#include "cleaner/path_guard.h"
#include "cleaner/user_places.h"
#include "platform/case_fold.h"

namespace marsolin::cleaner {
namespace {

namespace fs = std::filesystem;

ProtectedPlaces machine_with_three_profiles() {
  ProtectedPlaces places;
  places.places = {"c:\\windows",     "c:\\windows\\system32",      "c:\\program files", "c:\\program files (x86)",
                   "c:\\programdata", "c:\\programdata\\microsoft", "c:\\users"};
  places.windows = {"c:\\windows"};
  places.machine = {"c:\\windows", "c:\\program files", "c:\\program files (x86)", "c:\\programdata"};
  places.sealed = {"c:\\windows\\installer"};
  places.own_names = {"mybox"};
  places.profiles.users_roots = {"c:\\users"};
  places.profiles.profile_roots = {"c:\\users\\me", "c:\\users\\other", "c:\\users\\public", "e:\\home\\ann"};
  places.profiles.own_roots = {"c:\\users\\me", "c:\\users\\public"};
  for (const auto& root : places.profiles.profile_roots) add_profile_places(root, places);
  return places;
}

// Links as the system follows them; nothing else exists, so every other
// path is judged as written.
FinalName with_links(std::map<std::wstring, std::wstring> links) {
  return [links = std::move(links)](const std::wstring& path, bool follow) -> std::optional<std::wstring> {
    const std::wstring lowered = platform::lower_full(path);
    for (const auto& [link, target] : links) {
      const std::wstring at = L"\\\\?\\" + link;
      if (lowered == at) return follow ? L"\\\\?\\" + target : at;
      if (lowered.starts_with(at + L"\\")) return L"\\\\?\\" + target + lowered.substr(at.size());
    }
    return std::nullopt;
  };
}

TEST(UserPlaceDecision, ElevatedOnlyTheOwnProfileOrAnOrdinaryFolderIsTaken) {
  const ProtectedPlaces places = machine_with_three_profiles();
  const FinalName final_name = with_links({{L"c:\\users\\me\\evil", L"c:\\windows\\system32"},
                                           {L"d:\\data\\back", L"c:\\users\\other\\appdata\\local"},
                                           {L"d:\\away", L"d:\\elsewhere"}});
  struct Case {
    std::optional<std::wstring> answer;  // none: the shell gave none
    const wchar_t* used;                 // nullptr: the profile's default
  };
  const Case cases[] = {
      // inside the own profile
      {L"C:\\Users\\me\\AppData\\Local", L"C:\\Users\\me\\AppData\\Local"},
      {L"C:\\Users\\me\\Documents", L"C:\\Users\\me\\Documents"},
      {L"c:/users/me/Kept/Local", L"c:\\users\\me\\Kept\\Local"},
      // an ordinary folder elsewhere (a redirected folder, a share)
      {L"D:\\Data", L"D:\\Data"},
      {L"C:\\Data\\Local", L"C:\\Data\\Local"},
      {L"\\\\fileserver\\home\\me\\Documents", L"\\\\fileserver\\home\\me\\Documents"},
      {L"D:\\away\\Local", L"D:\\away\\Local"},  // a link to an ordinary folder
      // where only administrators write
      {L"C:\\Windows\\System32", nullptr},
      {L"C:\\Windows", nullptr},
      {L"C:\\Windows\\Temp\\x", nullptr},
      {L"C:\\Program Files\\App", nullptr},
      {L"C:\\Program Files (x86)", nullptr},
      {L"C:\\ProgramData", nullptr},
      {L"C:\\ProgramData\\Corvalde", nullptr},
      {L"c:\\windows\\installer\\x", nullptr},
      // another account's profile, listed or not, and a profile elsewhere
      {L"C:\\Users\\other\\AppData\\Local", nullptr},
      {L"C:\\Users\\other\\Kept", nullptr},
      {L"C:\\Users\\newcomer\\AppData\\Local", nullptr},
      {L"E:\\home\\ann\\Documents", nullptr},
      // the users folder itself, the shared profile, the own profile's root
      {L"C:\\Users", nullptr},
      {L"C:\\Users\\Public", nullptr},
      {L"C:\\Users\\Public\\Documents", nullptr},
      {L"C:\\Users\\me", nullptr},
      // a link on the way that leads somewhere refused
      {L"C:\\Users\\me\\evil", nullptr},
      {L"C:\\Users\\me\\evil\\Local", nullptr},
      {L"D:\\Data\\back", nullptr},
      // no answer, or one that is not a plain full path
      {std::nullopt, nullptr},
      {L"", nullptr},
      {L"AppData\\Local", nullptr},
      {L"\\Users\\me\\AppData\\Local", nullptr},
      {L"C:Users\\me", nullptr},
      {L"D:\\", nullptr},
      {L"\\\\?\\C:\\Users\\me\\AppData\\Local", nullptr},
      {L"\\\\.\\C:\\Users\\me\\AppData\\Local", nullptr},
      {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x", nullptr},
      {L"\\??\\C:\\Users\\me\\AppData\\Local", nullptr},
      {L"C:\\Users\\me\\AppData\\Local::$DATA", nullptr},
      {L"C:\\Users\\me\\AppData\\Local\\..\\..\\..\\other", nullptr},
      {L"\\\\localhost\\C$\\Users\\me\\AppData\\Local", nullptr},
      {L"\\\\mybox\\share\\Local", nullptr},
  };
  const fs::path own = L"C:\\Users\\me";
  for (UserPlace place : {UserPlace::local_app_data, UserPlace::documents}) {
    for (const auto& c : cases) {
      const std::wstring shown = c.answer.value_or(L"<none>");
      PlaceQuestion q{place, std::nullopt, own, true};
      if (c.answer) q.shell_answer = fs::path(*c.answer);
      PlaceChoice choice = decide_user_place(q, places, final_name);
      ASSERT_TRUE(choice.folder) << fs::path(shown).string();
      if (c.used) {
        EXPECT_EQ(choice.folder->native(), c.used) << fs::path(shown).string();
        EXPECT_FALSE(choice.reason) << fs::path(shown).string() << ": " << *choice.reason;
      } else {
        EXPECT_EQ(*choice.folder, own / default_below_profile(place)) << fs::path(shown).string();
        EXPECT_TRUE(choice.reason) << fs::path(shown).string();
      }
    }
  }
}

TEST(UserPlaceDecision, UnelevatedTheShellsAnswerStands) {
  const ProtectedPlaces places = machine_with_three_profiles();
  const FinalName nothing = with_links({});
  for (const wchar_t* answer : {L"C:\\Windows\\System32", L"C:\\Users\\other\\AppData\\Local", L"C:\\Users\\me\\x"}) {
    PlaceChoice choice =
        decide_user_place({UserPlace::local_app_data, fs::path(answer), L"C:\\Users\\me", false}, places, nothing);
    EXPECT_EQ(choice.folder, fs::path(answer));
    EXPECT_FALSE(choice.reason);
  }
  PlaceChoice none = decide_user_place({UserPlace::documents, std::nullopt, L"C:\\Users\\me", false}, places, nothing);
  EXPECT_FALSE(none.folder);
}

TEST(UserPlaceDecision, ElevatedWithoutTheProfileListsFolderOnlyAnOrdinaryAnswerIsKnown) {
  const ProtectedPlaces places = machine_with_three_profiles();
  const FinalName nothing = with_links({});
  PlaceChoice ordinary =
      decide_user_place({UserPlace::documents, fs::path(L"D:\\Docs"), std::nullopt, true}, places, nothing);
  EXPECT_EQ(ordinary.folder, fs::path(L"D:\\Docs"));
  for (const wchar_t* answer : {L"C:\\Users\\me\\Documents", L"C:\\Windows\\System32"}) {
    PlaceChoice refused =
        decide_user_place({UserPlace::documents, fs::path(answer), std::nullopt, true}, places, nothing);
    EXPECT_FALSE(refused.folder) << fs::path(answer).string();
    EXPECT_TRUE(refused.reason) << fs::path(answer).string();
  }
}

}  // namespace
}  // namespace marsolin::cleaner
