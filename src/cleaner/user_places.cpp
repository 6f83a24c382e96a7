#include "cleaner/user_places.h"

#include <windows.h>

#include "cleaner/path_form.h"
#include "cleaner/path_guard.h"
#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/known_folders.h"
#include "platform/path_compare.h"
#include "platform/profile_list.h"
#include "platform/text.h"
#include "platform/user_sid.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::cleaner::user_places");
namespace fs = std::filesystem;

constexpr UserPlace k_places[] = {UserPlace::local_app_data, UserPlace::roaming_app_data, UserPlace::documents,
                                  UserPlace::desktop};

const KNOWNFOLDERID& known_folder_id(UserPlace place) {
  switch (place) {
    case UserPlace::local_app_data: return FOLDERID_LocalAppData;
    case UserPlace::roaming_app_data: return FOLDERID_RoamingAppData;
    case UserPlace::documents: return FOLDERID_Documents;
    case UserPlace::desktop: break;
  }
  return FOLDERID_Desktop;
}

bool strictly_inside(const fs::path& own, std::string_view form) {
  const std::string own_form = platform::path_compare_form(platform::to_utf8(own.native()));
  return !own_form.empty() && platform::path_compare_form(form) != own_form && platform::path_contains(own_form, form);
}

// The users folder or a profile root the form is or lies in (lower case).
std::optional<std::string> users_area(std::string_view form, const ProfileLayout& layout) {
  for (std::string at = platform::lower_full(form);;) {
    if (is_users_root(at, layout) || is_profile_root(at, layout)) return at;
    auto cut = at.rfind('\\');
    if (cut == std::string::npos || cut < 3) return std::nullopt;
    at.resize(cut);
  }
}

std::optional<std::string> form_refusal(std::string_view form, const PlaceQuestion& q, const ProtectedPlaces& places) {
  if (q.own_profile && strictly_inside(*q.own_profile, form)) return std::nullopt;
  if (auto area = users_area(form, places.profiles)) {
    if (*area == platform::lower_full(form)) return "是用户目录 " + *area;
    return "位于其他账户的用户目录 " + *area + " 中";
  }
  return place_refusal(form, JudgeOperation::move_target, places);
}

std::optional<std::string> answer_refusal(const PlaceQuestion& q, const ProtectedPlaces& places,
                                          const FinalName& final_name) {
  if (!q.shell_answer || q.shell_answer->empty()) return "系统未给出该文件夹";
  const std::string given = platform::to_utf8(q.shell_answer->native());
  std::string folded = given;
  for (auto& c : folded) {
    if (c == '/') c = '\\';
  }
  // The shell never answers so: such a form only comes from an edited value.
  if (folded.starts_with("\\\\?\\") || folded.starts_with("\\\\.\\") || folded.starts_with("\\??\\")) {
    return "设备或扩展长度形式的路径";
  }
  if (auto problem = spelling_problem(given, JudgeOperation::move_target, places.own_names)) return *problem;
  const CanonicalPath lexical = canonical_path(given);
  if (lexical.problem == PathProblem::not_absolute) return "不是完整的绝对路径";
  if (lexical.problem == PathProblem::volume_root) return "驱动器根目录";
  // The program makes its folders inside the place: a link that is the
  // place itself is followed too.
  const Destination where = destination_of(lexical, places.own_names, final_name, true);
  if (where.refusal) return where.refusal;
  for (const std::string* form : {&lexical.canonical, &where.resolved}) {
    if (auto why = form_refusal(*form, q, places)) return why;
  }
  return std::nullopt;
}

template <class Places>
auto& slot_of(Places& places, UserPlace place) {
  switch (place) {
    case UserPlace::local_app_data: return places.local_app_data;
    case UserPlace::roaming_app_data: return places.roaming_app_data;
    case UserPlace::documents: return places.documents;
    case UserPlace::desktop: break;
  }
  return places.desktop;
}

}  // namespace

std::wstring_view default_below_profile(UserPlace place) {
  switch (place) {
    case UserPlace::local_app_data: return platform::k_local_app_data_below_profile;
    case UserPlace::roaming_app_data: return platform::k_roaming_app_data_below_profile;
    case UserPlace::documents: return platform::k_documents_below_profile;
    case UserPlace::desktop: break;
  }
  return platform::k_desktop_below_profile;
}

std::string_view user_place_name(UserPlace place) {
  switch (place) {
    case UserPlace::local_app_data: return "Local AppData 文件夹";
    case UserPlace::roaming_app_data: return "Roaming AppData 文件夹";
    case UserPlace::documents: return "文档文件夹";
    case UserPlace::desktop: break;
  }
  return "桌面文件夹";
}

PlaceChoice decide_user_place(const PlaceQuestion& question, const ProtectedPlaces& places,
                              const FinalName& final_name) {
  if (!question.elevated) return {question.shell_answer, std::nullopt};
  auto refusal = answer_refusal(question, places, final_name);
  if (!refusal) {
    return {fs::path(platform::to_wide(canonical_path(platform::to_utf8(question.shell_answer->native())).canonical)),
            std::nullopt};
  }
  PlaceChoice choice{std::nullopt, std::move(refusal)};
  if (question.own_profile) choice.folder = *question.own_profile / default_below_profile(question.place);
  return choice;
}

const Result<fs::path>& UserPlaces::folder(UserPlace place) const { return slot_of(*this, place); }

UserPlaces read_user_places(const UserPlaceSources& sources) {
  const bool elevated = sources.elevated.value_or(platform::token_elevated().value_or(true));
  UserPlaces out;
  std::optional<fs::path> own_profile;
  if (elevated) {
    out.profile = sources.listed_profile ? sources.listed_profile() : platform::listed_profile_folder();
  } else {
    out.profile = platform::known_folder(FOLDERID_Profile);
  }
  if (out.profile) own_profile = *out.profile;
  else g_log.warn("无法确定当前用户目录: {}", out.profile.error());

  // The shell's user folders are what is judged here: they are no protected place of their own.
  const ProtectedPlaces places = read_protected_places(CleanerServices{}, ShellUserFolders::left_out);
  for (UserPlace place : k_places) {
    auto answer = sources.shell_answer ? sources.shell_answer(place) : platform::known_folder(known_folder_id(place));
    PlaceQuestion question{place, std::nullopt, own_profile, elevated};
    if (answer) question.shell_answer = *answer;
    PlaceChoice choice = decide_user_place(question, places, final_name_on_disk);
    Result<fs::path>& slot = slot_of(out, place);
    if (choice.reason) {
      const std::string given = answer ? platform::to_utf8(answer->native()) : "（系统未给出）";
      if (choice.folder) {
        g_log.warn("{} {} 不能使用（{}），改用用户目录中的默认位置 {}", user_place_name(place), given, *choice.reason,
                   platform::to_utf8(choice.folder->native()));
      } else {
        g_log.warn("{} {} 不能使用（{}），也无法确定用户目录", user_place_name(place), given, *choice.reason);
      }
    }
    if (choice.folder) {
      slot = *choice.folder;
    } else {
      // Elevated, no default without the profile; unelevated, the shell's own failure.
      const std::string why = choice.reason ? *choice.reason + "；" + out.profile.error() : answer.error();
      slot = err("无法定位" + std::string(user_place_name(place)) + ": " + why);
    }
  }
  return out;
}

}  // namespace marsolin::cleaner
