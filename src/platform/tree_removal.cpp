// The recursive delete. Nothing here is reached by a path once the root is
// open: each entry is opened relative to its folder's handle without
// following a link, checked, and deleted through its own handle, so a
// folder swapped for a link while the walk runs leads nowhere outside.
#include <windows.h>
#include <winternl.h>

#include <vector>

#include "core/log.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/links.h"
#include "platform/long_path.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::platform {
namespace {

const diag::Logger g_log("varnwick_lib::platform::walk");

constexpr ACCESS_MASK k_entry_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK k_folder_access = k_entry_access | FILE_LIST_DIRECTORY;

WalkFailure removal_failure(std::wstring_view path, std::uint32_t depth, DWORD code) {
  WalkFailure f;
  f.kind = WalkFailureKind::remove;
  f.path = std::filesystem::path(std::wstring(path));
  f.depth = depth;
  f.code = code;
  f.text = os_error_text(code);
  return f;
}

WalkFailure left_the_root(std::wstring_view path, std::uint32_t depth, std::wstring_view opened) {
  WalkFailure f = removal_failure(path, depth, k_left_the_root);
  f.text = "删除途中路径改变了指向，已停止: " + to_utf8(opened);
  g_log.error("{}（{}）", f.text, to_utf8(path));
  return f;
}

// Opens `name` inside the folder `parent` is open on, never following a
// link at the name itself. A refusal of the attribute right is retried
// without it: deleting needs only DELETE.
unique_handle open_relative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options, DWORD& code) {
  for (;;) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    NTSTATUS status = ::NtCreateFile(
        &h, access, &attributes, &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
        options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status >= 0) {
      code = 0;
      return unique_handle(h);
    }
    code = ::RtlNtStatusToDosError(status);
    if (code != ERROR_ACCESS_DENIED || !(access & FILE_WRITE_ATTRIBUTES)) return {};
    access &= ~static_cast<ACCESS_MASK>(FILE_WRITE_ATTRIBUTES);
  }
}

struct Opened {
  DWORD attributes = 0;
  DWORD tag = 0;
  bool is_link() const { return platform::is_link(attributes, tag); }
};

std::optional<Opened> opened_facts(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return std::nullopt;
  return Opened{info.FileAttributes, info.ReparseTag};
}

// The display form of where the handle really is. Wine's final path has
// room for MAX_PATH only: past that, the name below the volume joined to
// the root's drive.
std::optional<std::wstring> final_of(HANDLE h, std::wstring_view drive) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n == 0) {
      if (drive.size() != 2 || drive[1] != L':') return std::nullopt;
      std::vector<std::uint64_t> buffer(8192);
      if (!::GetFileInformationByHandleEx(h, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size() * 8))) {
        return std::nullopt;
      }
      const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
      return std::wstring(drive) + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
    }
    if (n < out.size()) {
      out.resize(n);
      return display_form(out);
    }
    out.resize(n + 1);
  }
}

bool strictly_below(const std::string& boundary, const std::wstring& opened) {
  std::string inner = to_utf8(opened);
  return path_contains(boundary, inner) && path_compare_form(inner) != path_compare_form(boundary);
}

// Deletes what the handle is open on. A read-only entry is made writable
// for the second try and gets its attributes back when it stays.
DWORD dispose(HANDLE h) {
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  if (::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone)) return 0;
  DWORD code = ::GetLastError();
  FILE_BASIC_INFO basic{};
  if (code != ERROR_ACCESS_DENIED || !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    return code;
  }
  const DWORD had = basic.FileAttributes;
  FILE_BASIC_INFO writable{};  // times left at 0: unchanged
  writable.FileAttributes = (had & ~FILE_ATTRIBUTE_READONLY) ? (had & ~FILE_ATTRIBUTE_READONLY) : FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(h, FileBasicInfo, &writable, sizeof writable)) return code;
  if (::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone)) return 0;
  code = ::GetLastError();
  writable.FileAttributes = had;
  ::SetFileInformationByHandle(h, FileBasicInfo, &writable, sizeof writable);
  return code;
}

struct Listed {
  std::wstring name;
  DWORD attributes = 0;
  DWORD tag = 0;
};

// The whole listing of an open folder, read before anything in it goes.
DWORD list_open_folder(HANDLE dir, std::wstring_view path, std::vector<Listed>& out) {
  std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned for the records
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  bool logged = false;
  for (;;) {
    if (!::GetFileInformationByHandleEx(dir, kind, buffer.data(), static_cast<DWORD>(buffer.size() * 8))) {
      DWORD code = ::GetLastError();
      return code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND ? 0 : code;
    }
    kind = FileIdBothDirectoryInfo;
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        if (is_placeable_name(name)) {
          DWORD tag = (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? e->EaSize : 0;
          out.push_back({std::wstring(name), e->FileAttributes, tag});
        } else if (!logged) {
          logged = true;
          g_log.warn("跳过无法放置的文件名: {} 中的 {}", to_utf8(path), to_utf8(name));
        }
      }
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

struct Level {
  unique_handle dir;
  std::wstring path;  // display form, for failures and the test seam
  std::uint32_t depth = 0;
  std::vector<Listed> entries;
  std::size_t next = 0;
};

std::optional<WalkFailure> remove_folder_contents_and_self(Level root, const std::string& boundary,
                                                           const RemovalOptions& options) {
  std::vector<Level> levels;
  levels.push_back(std::move(root));
  while (!levels.empty()) {
    Level& top = levels.back();
    if (top.next == top.entries.size()) {
      Level done = std::move(levels.back());
      levels.pop_back();
      if (DWORD code = dispose(done.dir.get())) return removal_failure(done.path, done.depth, code);
      continue;
    }
    const Listed entry = top.entries[top.next++];
    const std::uint32_t depth = top.depth + 1;
    std::wstring child = top.path;
    if (!child.empty() && child.back() != L'\\') child.push_back(L'\\');
    child.append(entry.name);
    if (options.between_steps) options.between_steps(std::filesystem::path(child));

    const bool listed_link = is_link(entry.attributes, entry.tag);
    const bool listed_folder = !listed_link && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY);
    ULONG kind = listed_link ? 0 : (listed_folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
    DWORD code = 0;
    unique_handle h =
        open_relative(top.dir.get(), entry.name, listed_folder ? k_folder_access : k_entry_access, kind, code);
    if (!h) {
      if (code == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile
      return removal_failure(child, depth, code);
    }
    auto opened = opened_facts(h.get());
    if (!opened) return removal_failure(child, depth, ::GetLastError());
    // Wine opens a host symlink's target even so: only a handle that reads
    // as the link itself may be deleted through.
    if (listed_link && !opened->is_link()) return removal_failure(child, depth, ERROR_NOT_A_REPARSE_POINT);
    if (!opened->is_link()) {
      auto at = final_of(h.get(), std::wstring_view(top.path).substr(0, 2));
      if (!at) return removal_failure(child, depth, ::GetLastError());
      if (!strictly_below(boundary, *at)) return left_the_root(child, depth, *at);
    }
    if (opened->is_link() || !(opened->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (DWORD gone = dispose(h.get())) return removal_failure(child, depth, gone);
      continue;
    }
    Level next{std::move(h), std::move(child), depth, {}, 0};
    if (DWORD listed = list_open_folder(next.dir.get(), next.path, next.entries)) {
      WalkFailure f = removal_failure(next.path, depth, listed);
      f.kind = WalkFailureKind::open;
      return f;
    }
    levels.push_back(std::move(next));
  }
  return std::nullopt;
}

}  // namespace

std::optional<WalkFailure> remove_tree(const std::filesystem::path& root, const RemovalOptions& options) {
  auto full = full_path(root);
  std::wstring path = full ? std::move(*full) : root.native();
  while (path.size() > 3 && path.back() == L'\\' && !path.ends_with(L":\\")) path.pop_back();
  path = display_form(path);
  auto listed = entry_facts(path);
  if (!listed) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return removal_failure(path, 0, code);
  }
  if (listed->is_link()) return remove_link(path);
  const bool folder = (listed->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  unique_handle h(::CreateFileW(long_path(path).c_str(), folder ? k_folder_access : k_entry_access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h && ::GetLastError() == ERROR_ACCESS_DENIED) {
    h.reset(
        ::CreateFileW(long_path(path).c_str(),
                      (folder ? k_folder_access : k_entry_access) & ~static_cast<ACCESS_MASK>(FILE_WRITE_ATTRIBUTES),
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  }
  if (!h) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return removal_failure(path, 0, code);
  }
  auto opened = opened_facts(h.get());
  if (!opened) return removal_failure(path, 0, ::GetLastError());
  if (opened->is_link()) {
    // It became a link since it was looked at: only the link goes.
    if (DWORD code = dispose(h.get())) return removal_failure(path, 0, code);
    return std::nullopt;
  }
  auto at = final_of(h.get(), std::wstring_view(path).substr(0, 2));
  if (!at) return removal_failure(path, 0, ::GetLastError());
  if (options.judged_root &&
      path_compare_form(to_utf8(*at)) != path_compare_form(to_utf8(options.judged_root->native()))) {
    return left_the_root(path, 0, *at);
  }
  if (!(opened->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (DWORD code = dispose(h.get())) return removal_failure(path, 0, code);
    return std::nullopt;
  }
  Level top{std::move(h), path, 0, {}, 0};
  if (DWORD code = list_open_folder(top.dir.get(), top.path, top.entries)) {
    WalkFailure f = removal_failure(path, 0, code);
    f.kind = WalkFailureKind::open;
    return f;
  }
  return remove_folder_contents_and_self(std::move(top), to_utf8(*at), options);
}

}  // namespace marsolin::platform
