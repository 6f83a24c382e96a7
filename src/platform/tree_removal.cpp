// The held walk and what acts through it (the recursive delete, link
// removal, clearing attributes). Nothing here is reached by a path once the
// root is open: each entry is opened relative to its folder's handle without
// following a link, checked, and acted on through its own handle, so a
// folder swapped for a link while the walk runs leads nowhere outside.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/parallel.h"
#include "platform/error.h"
#include "platform/file_digest.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/held_walk.h"
#include "platform/links.h"
#include "platform/long_path.h"
#include "platform/path_compare.h"
#include "platform/relative_open.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::platform {
namespace {

const diag::Logger g_log("varnwick_lib::platform::walk");

constexpr ACCESS_MASK k_entry_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK k_read_access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;

ACCESS_MASK access_for(const RemovalOptions& options, bool folder) {
  return (options.read_only ? k_read_access : k_entry_access) | (folder ? FILE_LIST_DIRECTORY : 0);
}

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
  std::uint64_t size = 0;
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
          out.push_back(
              {std::wstring(name), e->FileAttributes, tag, static_cast<std::uint64_t>(e->EndOfFile.QuadPart)});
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

std::wstring joined(std::wstring_view folder, std::wstring_view name) {
  std::wstring out(folder);
  if (!out.empty() && out.back() != L'\\') out.push_back(L'\\');
  out.append(name);
  return out;
}

// Whether the walk goes on past a failure: only when the visitor says so.
bool passed_over(const HeldVisitor& visitor, const WalkFailure& f) {
  return visitor.failure && visitor.failure(f) == WalkStep::skip;
}

struct Level {
  unique_handle dir;
  std::wstring path;  // display form, for failures and the test seam
  std::wstring name;
  std::uint32_t depth = 0;
  DWORD attributes = 0;
  HANDLE folder = nullptr;  // the level below's handle, which outlives this one
  std::vector<Listed> entries;
  std::size_t next = 0;
};

HeldEntry held(const std::wstring& path, const std::wstring& name, std::uint32_t depth, DWORD attributes, bool link,
               HANDLE h, HANDLE folder) {
  HeldEntry e;
  e.path = path;
  e.name = name;
  e.depth = depth;
  e.attributes = attributes;
  e.link = link;
  e.handle = h;
  e.folder = folder;
  return e;
}

HeldEntry with_size(HeldEntry e, std::uint64_t size) {
  e.size = size;
  return e;
}

// An entry of an open folder opened without following a link and checked
// to lie still below the root; `gone` when it went meanwhile.
struct Opened {
  unique_handle handle;
  std::optional<OpenedFacts> facts;
  std::optional<WalkFailure> failed;
  bool gone = false;
};

Opened open_entry(const Level& top, const Listed& entry, const std::wstring& child, const std::string& boundary,
                  const RemovalOptions& options) {
  const std::uint32_t depth = top.depth + 1;
  const bool listed_link = is_link(entry.attributes, entry.tag);
  const bool listed_folder = !listed_link && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY);
  ULONG kind = listed_link ? 0 : (listed_folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
  DWORD code = 0;
  const ULONG share = options.exclusive_files && !listed_folder && !listed_link
                          ? 0
                          : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  Opened out;
  out.handle = open_relative(top.dir.get(), entry.name, access_for(options, listed_folder), kind, code, share);
  if (!out.handle) {
    if (code == ERROR_FILE_NOT_FOUND) out.gone = true;
    else out.failed = removal_failure(child, depth, code);
  } else if (out.facts = opened_facts(out.handle.get()); !out.facts) {
    out.failed = removal_failure(child, depth, ::GetLastError());
  } else if (listed_link && !out.facts->is_link()) {
    // Wine opens a host symlink's target even so: only a handle that reads
    // as the link itself may be acted through.
    out.failed = removal_failure(child, depth, ERROR_NOT_A_REPARSE_POINT);
  } else if (!out.facts->is_link()) {
    auto at = final_of(out.handle.get(), std::wstring_view(top.path).substr(0, 2));
    if (!at) out.failed = removal_failure(child, depth, ::GetLastError());
    else if (!strictly_below(boundary, *at)) out.failed = left_the_root(child, depth, *at);
  }
  return out;
}

bool plain_file(const Listed& entry) {
  return !is_link(entry.attributes, entry.tag) && !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A run of a folder's files taken side by side, each opened, checked and
// handed to the visitor on its own (the visitor is called from several
// threads at once; its failures one at a time). After a failure the walk
// does not go on past, the files not yet started are left; the first such
// failure in the folder's order ends the walk.
std::optional<WalkFailure> files_side_by_side(const Level& top, std::size_t begin, std::size_t end,
                                              const std::string& boundary, const HeldVisitor& visitor,
                                              const RemovalOptions& options) {
  std::vector<std::optional<WalkFailure>> ended(end - begin);
  std::atomic<bool> stop{false};
  std::mutex one_at_a_time;
  auto pass = [&](const WalkFailure& f) {
    std::lock_guard guard(one_at_a_time);
    return passed_over(visitor, f);
  };
  options.file_helpers->parallel_for(end - begin, [&](std::size_t i) {
    if (stop) return;
    const Listed& entry = top.entries[begin + i];
    std::wstring child = joined(top.path, entry.name);
    if (options.between_steps) {
      std::lock_guard guard(one_at_a_time);
      options.between_steps(std::filesystem::path(child));
    }
    Opened taken = open_entry(top, entry, child, boundary, options);
    if (taken.gone) return;
    if (!taken.failed && visitor.entry) {
      HeldEntry e = with_size(held(child, entry.name, top.depth + 1, taken.facts->attributes, taken.facts->is_link(),
                                   taken.handle.get(), top.dir.get()),
                              entry.size);
      if (DWORD refused = visitor.entry(e)) taken.failed = removal_failure(child, top.depth + 1, refused);
    }
    if (taken.failed && !pass(*taken.failed)) {
      ended[i] = std::move(taken.failed);
      stop = true;
    }
  });
  for (auto& failed : ended) {
    if (failed) return std::move(failed);
  }
  return std::nullopt;
}

std::optional<WalkFailure> walk_below(Level root, const std::string& boundary, const HeldVisitor& visitor,
                                      const RemovalOptions& options) {
  std::vector<Level> levels;
  levels.push_back(std::move(root));
  while (!levels.empty()) {
    Level& top = levels.back();
    if (top.next == top.entries.size()) {
      Level done = std::move(levels.back());
      levels.pop_back();
      if (!visitor.leave) continue;
      if (DWORD code = visitor.leave(
              held(done.path, done.name, done.depth, done.attributes, false, done.dir.get(), done.folder))) {
        WalkFailure f = removal_failure(done.path, done.depth, code);
        if (!passed_over(visitor, f)) return f;
      }
      continue;
    }
    if (options.file_helpers != nullptr) {
      std::size_t end = top.next;
      while (end < top.entries.size() && plain_file(top.entries[end])) ++end;
      if (end - top.next > 1) {
        const std::size_t begin = top.next;
        top.next = end;
        if (auto failed = files_side_by_side(top, begin, end, boundary, visitor, options)) return failed;
        continue;
      }
    }
    const Listed entry = top.entries[top.next++];
    const std::uint32_t depth = top.depth + 1;
    const HANDLE folder = top.dir.get();
    std::wstring child = joined(top.path, entry.name);
    if (options.between_steps) options.between_steps(std::filesystem::path(child));

    Opened taken = open_entry(top, entry, child, boundary, options);
    if (taken.gone) continue;
    if (taken.failed) {
      if (!passed_over(visitor, *taken.failed)) return taken.failed;
      continue;
    }
    unique_handle& h = taken.handle;
    const std::optional<OpenedFacts>& opened = taken.facts;
    const bool link = opened->is_link();
    if (visitor.entry) {
      HeldEntry e = with_size(held(child, entry.name, depth, opened->attributes, link, h.get(), folder), entry.size);
      if (DWORD refused = visitor.entry(e)) {
        WalkFailure f = removal_failure(child, depth, refused);
        if (!passed_over(visitor, f)) return f;
        continue;
      }
    }
    if (link || !(opened->attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    Level next{std::move(h), std::move(child), entry.name, depth, opened->attributes, folder, {}, 0};
    if (DWORD listed = list_open_folder(next.dir.get(), next.path, next.entries)) {
      WalkFailure f = removal_failure(next.path, depth, listed);
      f.kind = WalkFailureKind::open;
      if (!passed_over(visitor, f)) return f;
      continue;
    }
    levels.push_back(std::move(next));
  }
  return std::nullopt;
}

// `follow`: a link at the path itself is followed too (the root's folder,
// whose links the judge followed).
unique_handle open_by_path(const std::wstring& path, ACCESS_MASK access, bool follow = false) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  auto open = [&](ACCESS_MASK a) {
    return unique_handle(::CreateFileW(long_path(path).c_str(), a,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       flags, nullptr));
  };
  unique_handle h = open(access);
  if (!h && ::GetLastError() == ERROR_ACCESS_DENIED && (access & FILE_WRITE_ATTRIBUTES)) {
    h = open(access & ~static_cast<ACCESS_MASK>(FILE_WRITE_ATTRIBUTES));
  }
  return h;
}

bool same_place(const std::wstring& a, const std::filesystem::path& b) {
  return path_compare_form(to_utf8(a)) == path_compare_form(to_utf8(b.native()));
}

}  // namespace

std::optional<WalkFailure> hold_item(const std::filesystem::path& root, const RemovalOptions& options, HeldItem& out) {
  auto full = full_path(root);
  std::wstring path = full ? std::move(*full) : root.native();
  while (path.size() > 3 && path.back() == L'\\' && !path.ends_with(L":\\")) path.pop_back();
  path = display_form(path);
  if (options.between_steps) options.between_steps(std::filesystem::path(path));
  auto listed = entry_facts(path);
  if (!listed) return removal_failure(path, 0, ::GetLastError());
  const bool folder = listed->is_folder();
  const std::wstring_view drive = std::wstring_view(path).substr(0, 2);

  // The folder the root lies in, opened by its path (links on the way
  // followed, as the judge followed them); the root is opened in it without
  // following a link, so a link at the root is acted on as itself.
  std::filesystem::path above = std::filesystem::path(path).parent_path();
  unique_handle parent;
  if (!above.empty() && above.native() != path)
    parent = open_by_path(above.native(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, true);
  if (parent && listed->is_link() && options.judged_root) {
    // A link has no place of its own to read back: its folder must be where
    // the judge found it.
    auto at = final_of(parent.get(), drive);
    if (!at) return removal_failure(path, 0, ::GetLastError());
    if (!same_place(*at, options.judged_root->parent_path())) return left_the_root(path, 0, *at);
  }
  unique_handle h;
  DWORD code = 0;
  if (parent) {
    h = open_relative(parent.get(), std::filesystem::path(path).filename().native(), access_for(options, folder), 0,
                      code);
  } else if (listed->is_link()) {
    code = ::GetLastError();  // why its folder could not be opened
  } else {
    h = open_by_path(path, access_for(options, folder));
    code = h ? 0 : ::GetLastError();
  }
  if (!h) return removal_failure(path, 0, code);
  auto opened = opened_facts(h.get());
  if (!opened) return removal_failure(path, 0, ::GetLastError());
  if (listed->is_link() && !opened->is_link()) return removal_failure(path, 0, ERROR_NOT_A_REPARSE_POINT);
  std::wstring at;
  if (!opened->is_link()) {
    auto final = final_of(h.get(), drive);
    if (!final) return removal_failure(path, 0, ::GetLastError());
    if (options.judged_root && !same_place(*final, *options.judged_root)) return left_the_root(path, 0, *final);
    at = std::move(*final);
  }
  out.handle = std::move(h);
  out.folder = std::move(parent);
  out.path = std::move(path);
  out.at = std::move(at);
  out.attributes = opened->attributes;
  out.link = opened->is_link();
  return std::nullopt;
}

std::optional<WalkFailure> walk_held(const std::filesystem::path& root, const HeldVisitor& visitor,
                                     const RemovalOptions& options) {
  HeldItem item;
  if (auto failed = hold_item(root, options, item)) return failed;
  const std::wstring& path = item.path;
  const std::wstring name = std::filesystem::path(path).filename().native();
  if (visitor.entry) {
    if (DWORD refused =
            visitor.entry(held(path, name, 0, item.attributes, item.link, item.handle.get(), item.folder.get()))) {
      return removal_failure(path, 0, refused);
    }
  }
  if (item.link || !(item.attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  Level top{std::move(item.handle), path, name, 0, item.attributes, item.folder.get(), {}, 0};
  if (DWORD listed_code = list_open_folder(top.dir.get(), top.path, top.entries)) {
    WalkFailure f = removal_failure(path, 0, listed_code);
    f.kind = WalkFailureKind::open;
    return f;
  }
  return walk_below(std::move(top), to_utf8(item.at), visitor, options);
}

unsigned long delete_held(HANDLE h) { return dispose(h); }

std::optional<HeldStamp> stamp_held(HANDLE h) {
  // Times and length in one call: it is made for every file a move takes.
  struct NetworkOpenInfo {
    LARGE_INTEGER creation, access, write, change, allocation, end;
    ULONG attributes;
  } info{};
  constexpr auto k_network_open = static_cast<FILE_INFORMATION_CLASS>(34);  // FileNetworkOpenInformation
  IO_STATUS_BLOCK io{};
  NTSTATUS status = ::NtQueryInformationFile(h, &io, &info, sizeof info, k_network_open);
  if (status < 0) {
    ::SetLastError(::RtlNtStatusToDosError(status));
    return std::nullopt;
  }
  return HeldStamp{static_cast<std::uint64_t>(info.end.QuadPart), static_cast<std::uint64_t>(info.write.QuadPart),
                   static_cast<std::uint64_t>(info.change.QuadPart)};
}

std::optional<WalkFailure> remove_tree(const std::filesystem::path& root, const RemovalOptions& options) {
  HeldVisitor v;
  v.entry = [](const HeldEntry& e) -> unsigned long {
    if (e.link || !(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) return dispose(e.handle);
    return 0;
  };
  v.leave = [](const HeldEntry& e) -> unsigned long { return dispose(e.handle); };
  auto failure = walk_held(root, v, options);
  // A missing root is no failure.
  if (failure && failure->depth == 0 &&
      (failure->code == ERROR_FILE_NOT_FOUND || failure->code == ERROR_PATH_NOT_FOUND)) {
    return std::nullopt;
  }
  return failure;
}

std::optional<WalkFailure> remove_link(const std::filesystem::path& link, const RemovalOptions& options) {
  HeldVisitor v;
  v.entry = [](const HeldEntry& e) -> unsigned long { return e.link ? dispose(e.handle) : ERROR_NOT_A_REPARSE_POINT; };
  return walk_held(link, v, options);
}

std::optional<WalkFailure> clear_tree_protection(const std::filesystem::path& root, const RemovalOptions& options) {
  HeldVisitor v;
  v.entry = [](const HeldEntry& e) -> unsigned long {
    (void)clear_held_protection(e.handle, e.attributes);
    return 0;
  };
  v.failure = [](const WalkFailure& f) {
    // Nothing reached outside the root is changed; the rest goes on.
    return f.code == k_left_the_root ? WalkStep::stop : WalkStep::skip;
  };
  return walk_held(root, v, options);
}

bool clear_held_protection(HANDLE h, std::uint32_t attributes, std::uint32_t which) {
  if (!(attributes & which)) return true;
  FILE_BASIC_INFO basic{};  // times left at 0: unchanged
  DWORD cleared = attributes & ~which;
  basic.FileAttributes = cleared ? cleared : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

unique_handle reopen_held(const HeldEntry& e, ACCESS_MASK access, unsigned long& code) {
  if (!e.folder) {
    code = ERROR_INVALID_HANDLE;
    return {};
  }
  DWORD opened_code = 0;
  unique_handle h = open_relative(e.folder, std::wstring(e.name), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_NON_DIRECTORY_FILE, opened_code);
  code = opened_code;
  if (!h) return {};
  BY_HANDLE_FILE_INFORMATION held{}, again{};
  if (!::GetFileInformationByHandle(e.handle, &held) || !::GetFileInformationByHandle(h.get(), &again)) {
    code = ::GetLastError();
    return {};
  }
  // Another file put under the name since: not the one that was checked.
  if (held.dwVolumeSerialNumber != again.dwVolumeSerialNumber || held.nFileIndexHigh != again.nFileIndexHigh ||
      held.nFileIndexLow != again.nFileIndexLow || (again.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    code = k_left_the_root;
    return {};
  }
  return h;
}

bool rename_held(const HeldEntry& e, std::wstring_view new_name) {
  if (!e.folder) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return rename_relative(e.handle, e.folder, new_name, false);
}

}  // namespace marsolin::platform
