#include "platform/own_folders.h"

#include <winternl.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/strfmt.h"
#include "platform/error.h"
#include "platform/long_path.h"
#include "platform/own_folder_rules.h"
#include "platform/path_compare.h"
#include "platform/relative_open.h"
#include "platform/text.h"

namespace marsolin::platform {

struct HeldOwnFolder {
  std::wstring asked;  // display form of the full path it was held by
  std::string asked_key;
  std::wstring shown;  // display form of its final path
  std::string key;     // compare forms
  unique_handle handle;
  FileIdentity identity;
  std::string refusal;  // why it is not held, when it is not
};

namespace {

namespace fs = std::filesystem;

constexpr ACCESS_MASK k_pass = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG k_file_open = 1;     // FILE_OPEN
constexpr ULONG k_file_open_if = 3;  // FILE_OPEN_IF

std::mutex g_lock;  // around the list only
std::vector<std::shared_ptr<const HeldOwnFolder>> g_held;

std::wstring shown_full(const fs::path& path) {
  auto full = full_path(path);
  std::wstring out = display_form(full ? *full : path.native());
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
  return out;
}

std::string key_of(std::wstring_view shown) { return path_compare_form(to_utf8(shown)); }

std::wstring joined(std::wstring_view folder, std::wstring_view name) {
  std::wstring out(folder);
  if (!out.empty() && out.back() != L'\\') out.push_back(L'\\');
  out.append(name);
  return out;
}

std::wstring_view drive_of(std::wstring_view shown) { return shown.substr(0, 2); }

// The volume root of a full display path ("C:\", "\\server\share\") and the
// names below it; none for any other form.
std::optional<std::pair<std::wstring, std::vector<std::wstring>>> split_at_volume(const std::wstring& shown) {
  std::wstring root;
  if (shown.size() >= 3 && shown[1] == L':' && shown[2] == L'\\') {
    root = shown.substr(0, 3);
  } else if (shown.starts_with(L"\\\\") && !shown.starts_with(L"\\\\?\\") && !shown.starts_with(L"\\\\.\\")) {
    std::size_t server_end = shown.find(L'\\', 2);
    if (server_end == std::wstring::npos) return std::nullopt;
    std::size_t share_end = shown.find(L'\\', server_end + 1);
    root = share_end == std::wstring::npos ? shown + L"\\" : shown.substr(0, share_end + 1);
  } else {
    return std::nullopt;
  }
  auto names = names_below(root, shown);
  if (!names) return std::nullopt;
  return std::make_pair(std::move(root), std::move(*names));
}

std::optional<FileIdentity> identity_by_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A handle just opened on `name` inside the folder whose final path is
// `parent` must read as that very entry and no link: its final path is the
// parent's joined with the name (a short name may read as its long form).
// Answers that final path.
Result<std::wstring> check_step(HANDLE h, const std::wstring& parent, const std::wstring& name) {
  const std::wstring shown = joined(parent, name);
  auto facts = opened_facts(h);
  if (!facts) return err(strfmt("读取 {} 失败: {}", to_utf8(shown), last_error_text()));
  auto at = final_of(h, drive_of(parent));
  bool where_asked =
      at && (key_of(*at) == key_of(shown) ||
             (name.find(L'~') != std::wstring::npos && key_of(fs::path(*at).parent_path().native()) == key_of(parent)));
  switch (step_verdict(facts->attributes, facts->tag, where_asked)) {
    case StepVerdict::go_on: return *at;
    case StepVerdict::link_on_the_way: return err("路径上有链接或挂载点，已拒绝在此写入: " + to_utf8(shown));
    case StepVerdict::elsewhere:
      return err(strfmt("路径上的 {} 实际指向 {}，已拒绝在此写入", to_utf8(shown), at ? to_utf8(*at) : "未知位置"));
  }
  return err("路径上有链接或挂载点，已拒绝在此写入: " + to_utf8(shown));
}

// Opens (or makes) the sub-folder `name` inside `parent_handle`, checked;
// `parent` becomes the sub-folder's final path.
Result<unique_handle> open_step(HANDLE parent_handle, std::wstring& parent, const std::wstring& name, bool make,
                                ULONG share = k_share_all) {
  DWORD code = 0;
  unique_handle h =
      open_relative(parent_handle, name, k_pass, FILE_DIRECTORY_FILE, code, share, make ? k_file_open_if : k_file_open);
  if (!h) return err(strfmt("打开文件夹 {} 失败: {}", to_utf8(joined(parent, name)), os_error_text(code)));
  auto at = check_step(h.get(), parent, name);
  if (!at) return std::move(at).take_error();
  parent = std::move(*at);
  return h;
}

Result<std::shared_ptr<HeldOwnFolder>> open_held(const std::wstring& asked, std::optional<FileIdentity> judged) {
  auto split = split_at_volume(asked);
  if (!split) return err("不是本地或网络路径: " + to_utf8(asked));
  auto& [root, names] = *split;
  unique_handle at(::CreateFileW(long_path(root).c_str(), k_pass, k_share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!at) return err(strfmt("打开 {} 失败: {}", to_utf8(root), last_error_text()));
  auto root_final = final_of(at.get(), drive_of(root));
  std::wstring walked = root_final ? *root_final : root;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The folder itself is shared for everything but deletion: it cannot be
    // renamed away while held.
    const ULONG share = i + 1 == names.size() ? FILE_SHARE_READ | FILE_SHARE_WRITE : k_share_all;
    auto next = open_step(at.get(), walked, names[i], true, share);
    if (!next) return std::move(next).take_error();
    at = std::move(*next);
  }
  auto identity = identity_by_handle(at.get());
  if (!identity) return err(strfmt("读取 {} 失败: {}", to_utf8(asked), last_error_text()));
  if (judged && *judged != *identity) return err("文件夹已不是检查时的那一个: " + to_utf8(asked));
  auto held = std::make_shared<HeldOwnFolder>();
  held->asked = asked;
  held->asked_key = key_of(asked);
  held->shown = walked;
  held->key = key_of(walked);
  held->handle = std::move(at);
  held->identity = *identity;
  return held;
}

void put(std::shared_ptr<const HeldOwnFolder> held) {
  std::lock_guard guard(g_lock);
  std::erase_if(g_held, [&](const auto& h) { return h->asked_key == held->asked_key; });
  g_held.push_back(std::move(held));
}

}  // namespace

Result<FileIdentity> hold_own_folder(const fs::path& folder, std::optional<FileIdentity> judged) {
  std::wstring shown = shown_full(folder);
  auto held = open_held(shown, judged);
  if (!held) {
    auto refused = std::make_shared<HeldOwnFolder>();
    refused->asked = refused->shown = shown;
    refused->asked_key = refused->key = key_of(shown);
    refused->refusal = strfmt("无法锁定程序文件夹 {}: {}", to_utf8(shown), held.error());
    put(refused);
    return err(refused->refusal);
  }
  FileIdentity identity = (*held)->identity;
  put(std::move(*held));
  return identity;
}

bool holds_own_folder(const fs::path& folder) {
  std::string key = key_of(shown_full(folder));
  std::lock_guard guard(g_lock);
  return std::any_of(g_held.begin(), g_held.end(), [&](const auto& h) { return h->asked_key == key; });
}

void let_go_own_folder(const fs::path& folder) {
  std::string key = key_of(shown_full(folder));
  std::shared_ptr<const HeldOwnFolder> gone;  // closed outside the lock
  std::lock_guard guard(g_lock);
  std::erase_if(g_held, [&](const auto& h) {
    if (h->asked_key != key) return false;
    gone = h;
    return true;
  });
}

std::wstring OwnPlace::shown(std::wstring_view name) const { return joined(folder_shown_, name); }

Result<void> OwnPlace::check(HANDLE h, std::wstring_view name) const {
  auto at = check_step(h, folder_shown_, std::wstring(name));
  if (!at) return std::move(at).take_error();
  return ok();
}

Result<std::optional<OwnPlace>> own_place_of(const fs::path& path, bool make_folders) {
  {
    std::lock_guard guard(g_lock);
    if (g_held.empty()) return std::optional<OwnPlace>();
  }
  std::wstring shown = shown_full(path);
  std::shared_ptr<const HeldOwnFolder> held;
  std::vector<std::wstring> names;
  {
    std::lock_guard guard(g_lock);
    for (const auto& h : g_held) {
      auto below = names_below(h->asked, shown);
      if (!below) below = names_below(h->shown, shown);
      // The innermost held folder the path lies in.
      if (below && (!held || below->size() < names.size())) {
        held = h;
        names = std::move(*below);
      }
    }
  }
  if (!held) return std::optional<OwnPlace>();
  if (!held->handle) return err(held->refusal);
  // Where the path leads must still be the held folder (it cannot be renamed
  // while held; a host's own calls can, and Wine's tests do).
  if (identity_of(held->asked) != held->identity) {
    return err("程序文件夹已被移走或替换，已拒绝在此写入: " + to_utf8(held->asked));
  }
  OwnPlace place;
  place.held_ = held;
  place.root_ = held->handle.get();
  place.folder_shown_ = held->shown;
  if (names.empty()) return std::optional<OwnPlace>(std::move(place));
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    auto next = open_step(place.folder(), place.folder_shown_, names[i], make_folders);
    if (!next) return std::move(next).take_error();
    place.folder_ = std::move(*next);
  }
  place.name_ = names.back();
  return std::optional<OwnPlace>(std::move(place));
}

}  // namespace marsolin::platform
