#include "platform/held_copy.h"

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/strfmt.h"
#include "platform/error.h"
#include "platform/file_digest.h"
#include "platform/files.h"
#include "platform/held_walk.h"
#include "platform/long_path.h"
#include "platform/path_compare.h"
#include "platform/relative_open.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

// Writing attributes too: a copied folder gets its facts through it.
constexpr ACCESS_MASK k_folder_access = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE |
                                        FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

std::string shown(std::wstring_view path) { return to_utf8(path); }

std::wstring drive_of(std::wstring_view path) { return std::wstring(path.substr(0, 2)); }

// Each name of a path without its trailing dots and spaces.
std::wstring names_trimmed(std::wstring_view path) {
  std::wstring out;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find(L'\\', at), path.size());
    std::wstring_view name = path.substr(at, end - at);
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ') && name != L"." && name != L"..") {
      name.remove_suffix(1);
    }
    out.append(name);
    if (end < path.size()) out.push_back(L'\\');
    at = end + 1;
  }
  return out;
}

// 0 when the handle is on a real folder whose final path is `expected`.
DWORD where_it_is(HANDLE h, const std::wstring& expected) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return ::GetLastError();
  if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return k_left_the_root;
  auto at = final_of(h, drive_of(expected));
  if (!at) return ::GetLastError();
  if (path_compare_form(to_utf8(*at)) == path_compare_form(to_utf8(expected))) return 0;
  // Wine's final path drops the trailing dots and spaces of each name.
  if (path_compare_form(to_utf8(*at)) == path_compare_form(to_utf8(names_trimmed(expected)))) return 0;
  return k_left_the_root;
}

std::wstring joined(std::wstring_view folder, std::wstring_view name) {
  std::wstring out(folder);
  if (!out.empty() && out.back() != L'\\') out.push_back(L'\\');
  out.append(name);
  return out;
}

std::optional<HeldFolder> make_in(const HeldFolder& parent, std::wstring_view name, bool fresh, DWORD& code) {
  unique_handle h = open_relative(parent.handle.get(), std::wstring(name), k_folder_access, FILE_DIRECTORY_FILE, code,
                                  k_share_all, fresh ? FILE_CREATE : FILE_OPEN_IF);
  if (!h) return std::nullopt;
  HeldFolder made{std::move(h), joined(parent.path, name)};
  code = where_it_is(made.handle.get(), made.path);
  if (code != 0) return std::nullopt;
  return made;
}

std::atomic<unsigned> g_partial_files{0};

// A name beside the file being written that no copied file takes.
std::wstring partial_name() {
  return L".marsolin-part-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(g_partial_files.fetch_add(1));
}

DWORD pour(HANDLE from, HANDLE to) {
  std::vector<std::uint8_t>& buffer = copy_chunk();
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return ::GetLastError();
    if (got == 0) break;
    DWORD put = 0;
    if (!::WriteFile(to, buffer.data(), got, &put, nullptr)) return ::GetLastError();
    if (put != got) return ERROR_WRITE_FAULT;
  }
  return ::FlushFileBuffers(to) ? 0 : ::GetLastError();
}

}  // namespace

bool name_in_folder_taken(const HeldFolder& in, std::wstring_view name) {
  DWORD code = 0;
  unique_handle h = open_relative(in.handle.get(), std::wstring(name), FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, code);
  return h || (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND);
}

namespace {

// The held file's bytes, read through a second handle that is the very
// file the walk checked, written whole under a temporary name in `into`
// and only then given its name. `merge`: a name already taken stays as it
// is and the copy is dropped (0).
// The data of `from` written whole as `name` in `into`: under a temporary
// name made relative to it, flushed, then named, never over anything.
DWORD write_whole_in(HANDLE from, const HeldFolder& into, std::wstring_view name) {
  const std::wstring part = partial_name();
  DWORD made = 0;
  unique_handle to = open_relative(
      into.handle.get(), part, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE | SYNCHRONIZE,
      FILE_NON_DIRECTORY_FILE, made, 0, FILE_CREATE);
  if (!to) return made;
  DWORD poured = pour(from, to.get());
  if (poured == 0) {
    HeldEntry written;
    written.handle = to.get();
    written.folder = into.handle.get();
    written.name = part;
    if (rename_held(written, name)) return 0;
    poured = ::GetLastError();
  }
  (void)delete_held(to.get());
  return poured;
}

DWORD copy_held_file(const HeldEntry& e, const HeldFolder& into, bool merge) {
  if (merge && name_in_folder_taken(into, e.name)) return 0;
  unsigned long code = 0;
  unique_handle from = reopen_held(e, FILE_READ_DATA, code);
  if (!from) return code;
  DWORD written = write_whole_in(from.get(), into, e.name);
  if (merge && (written == ERROR_ALREADY_EXISTS || written == ERROR_FILE_EXISTS)) return 0;
  return written;
}

WalkFailure copy_failure(WalkFailureKind kind, std::wstring_view path, std::wstring other, std::uint32_t depth,
                         DWORD code) {
  WalkFailure f;
  f.kind = kind;
  f.path = std::filesystem::path(std::wstring(path));
  f.other = std::filesystem::path(std::move(other));
  f.depth = depth;
  f.code = code;
  f.text = os_error_text(code);
  return f;
}

// The tree below `source` into the open `target`, reading through the held
// walk (entries opened to read only). `merge`: folders already there are
// entered and names already there kept; else everything is made anew. A
// failure to make a folder is `create`, to copy a file `copy`, each with its
// target as `other`.
std::optional<WalkFailure> copy_below(const std::filesystem::path& source, const HeldFolder& target,
                                      RemovalOptions options, bool merge,
                                      std::vector<std::filesystem::path>* skipped_links) {
  options.read_only = true;
  // made[d - 1]: the copy of the folder at depth d now being copied.
  std::vector<HeldFolder> made;
  auto into = [&](std::uint32_t depth) -> const HeldFolder& { return depth == 0 ? target : made[depth - 1]; };
  auto skipped = [&](std::wstring_view path) {
    if (skipped_links) skipped_links->push_back(std::filesystem::path(std::wstring(path)));
  };
  std::optional<WalkFailure> failed;
  HeldVisitor v;
  v.entry = [&](const HeldEntry& e) -> unsigned long {
    if (e.depth == 0) return e.link || !(e.attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_DIRECTORY : 0;
    // Depth first: a folder's copy is done once an entry no deeper than it comes.
    made.resize(e.depth - 1);
    if (e.link) {
      skipped(e.path);
      return 0;
    }
    const HeldFolder& parent = into(e.depth - 1);
    DWORD code = 0;
    if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      code = copy_held_file(e, parent, merge);
      if (code) failed = copy_failure(WalkFailureKind::copy, e.path, joined(parent.path, e.name), e.depth, code);
      return code;
    }
    auto folder = make_in(parent, e.name, !merge, code);
    if (!folder) {
      failed = copy_failure(WalkFailureKind::create, e.path, joined(parent.path, e.name), e.depth, code);
      return code;
    }
    made.push_back(std::move(*folder));
    return 0;
  };
  v.failure = [&](const WalkFailure& f) {
    // Wine opens a host symlink's target: the walk refuses it, and it is passed over like any link.
    if (f.depth > 0 && f.code == ERROR_NOT_A_REPARSE_POINT && !failed) {
      skipped(f.path.native());
      return WalkStep::skip;
    }
    return WalkStep::stop;
  };
  auto walked = walk_held(source, v, options);
  if (failed) return failed;
  if (walked) walked->other = std::filesystem::path(target.path);
  return walked;
}

}  // namespace

unsigned long give_facts_held(HANDLE h, const KeptFacts& facts) {
  FILE_BASIC_INFO now{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &now, sizeof now)) return ::GetLastError();
  FILE_BASIC_INFO info{};  // zero: left as it is (access and change times)
  info.CreationTime.QuadPart = static_cast<LONGLONG>(facts.creation_time);
  info.LastWriteTime.QuadPart = static_cast<LONGLONG>(facts.last_write_time);
  // Of the bits a move does not keep, only the settable ones the entry was
  // given stay; zero would mean "unchanged", so a bare entry is written as normal.
  DWORD attributes = (now.FileAttributes & (FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE)) | facts.attributes;
  if (now.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return ::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) ? 0 : ::GetLastError();
}

unsigned long HeldNewFile::fill_from(const std::filesystem::path& from, const HeldFolder& into, DigestKind kind,
                                     ContentDigest& digest, HeldStamp& read, bool with_security) {
  unsigned long code = 0;
  unique_handle in = open_plain_file_to_read(from, code);
  if (!in) return code;
  const std::wstring part = partial_name();
  DWORD made = 0;
  const ACCESS_MASK security = with_security ? READ_CONTROL | WRITE_DAC | WRITE_OWNER : 0;
  file_ = open_relative(
      into.handle.get(), part,
      FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE | SYNCHRONIZE | security,
      FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, made, 0, FILE_CREATE);
  if (!file_) return made;
  folder_ = into.handle.get();
  path_ = joined(into.path, part);
  code = pour_with_digest(in.get(), file_.get(), kind, digest);
  // While it is still open, shared for reading only: nobody wrote it since.
  if (code == 0) {
    if (auto stamp = stamp_held(in.get())) read = *stamp;
    else code = ::GetLastError();
  }
  if (code != 0) drop();
  return code;
}

unsigned long HeldNewFile::flush() { return ::FlushFileBuffers(file_.get()) ? 0 : ::GetLastError(); }

unsigned long HeldNewFile::read_back(DigestKind kind, const ContentDigest& expected) {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN)) return ::GetLastError();
  ContentDigest found{};
  if (unsigned long code = digest_of_open_file(file_.get(), kind, found)) return code;
  return found == expected ? 0 : ERROR_CRC;
}

unsigned long HeldNewFile::give_facts(const KeptFacts& facts) {
  // Made here as a plain file: nothing of its own attributes to keep.
  FILE_BASIC_INFO info{};  // zero: left as it is (access and change times)
  info.CreationTime.QuadPart = static_cast<LONGLONG>(facts.creation_time);
  info.LastWriteTime.QuadPart = static_cast<LONGLONG>(facts.last_write_time);
  info.FileAttributes = facts.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : facts.attributes;
  return ::SetFileInformationByHandle(file_.get(), FileBasicInfo, &info, sizeof info) ? 0 : ::GetLastError();
}

unsigned long HeldNewFile::take_name(std::wstring_view name) {
  if (!rename_relative(file_.get(), folder_, name, false)) return ::GetLastError();
  named_ = true;
  path_ = joined(path_.substr(0, path_.rfind(L'\\')), name);
  return 0;
}

void HeldNewFile::drop() {
  if (file_ && !named_) (void)delete_held(file_.get());
  file_.reset();
}

Result<HeldFolder> open_held_folder(const std::filesystem::path& path) {
  auto full = full_path(path);
  if (!full) return std::move(full).take_error();
  std::wstring at = display_form(*full);
  while (at.size() > 3 && at.back() == L'\\') at.pop_back();
  auto open = [&](ACCESS_MASK access) {
    return unique_handle(::CreateFileW(long_path(at).c_str(), access, k_share_all, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  };
  unique_handle h = open(k_folder_access);
  // Writing its attributes may be refused where adding to it is not.
  if (!h && ::GetLastError() == ERROR_ACCESS_DENIED) h = open(k_folder_access & ~FILE_WRITE_ATTRIBUTES);
  if (!h) return err(strfmt("无法打开文件夹 {}: {}", shown(at), last_error_text()));
  if (DWORD code = where_it_is(h.get(), at)) {
    if (code != k_left_the_root) return err(strfmt("无法打开文件夹 {}: {}", shown(at), os_error_text(code)));
    return err(strfmt("{} 不是所在位置的普通文件夹（可能是链接），不予使用", shown(at)));
  }
  return HeldFolder{std::move(h), std::move(at)};
}

Result<HeldFolder> folder_in(const HeldFolder& parent, std::wstring_view name, bool fresh, bool* taken) {
  if (taken) *taken = false;
  DWORD code = 0;
  auto made = make_in(parent, name, fresh, code);
  if (made) return std::move(*made);
  const std::wstring at = joined(parent.path, name);
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    if (taken) *taken = true;
  }
  if (code == k_left_the_root) return err(strfmt("{} 不是所在位置的普通文件夹（可能是链接），不予使用", shown(at)));
  return err(strfmt("无法创建文件夹 {}: {}", shown(at), os_error_text(code)));
}

Result<HeldFolder> make_folders_held(const std::filesystem::path& path, bool fresh, bool* taken) {
  if (taken) *taken = false;
  auto full = full_path(path);
  if (!full) return std::move(full).take_error();
  std::filesystem::path at = display_form(*full);
  std::vector<std::wstring> missing;
  while (!path_exists(at)) {
    std::filesystem::path up = at.parent_path();
    if (up == at || at.filename().empty())
      return err(strfmt("无法创建文件夹 {}: 所在的驱动器不存在", shown(path.native())));
    missing.push_back(at.filename().native());
    at = std::move(up);
  }
  if (missing.empty() && fresh) {
    if (taken) *taken = true;
    return err(strfmt("无法创建文件夹 {}: {}", shown(at.native()), os_error_text(ERROR_ALREADY_EXISTS)));
  }
  auto folder = open_held_folder(at);
  if (!folder) return folder;
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    auto next = folder_in(*folder, *name, fresh && name + 1 == missing.rend(), taken);
    if (!next) return next;
    folder = std::move(next);
  }
  return folder;
}

std::optional<WalkFailure> copy_tree_held(const std::filesystem::path& source, const HeldFolder& target,
                                          const RemovalOptions& options,
                                          std::vector<std::filesystem::path>* skipped_links) {
  return copy_below(source, target, options, false, skipped_links);
}

namespace {

// The tree at `source` merged into `into` (a name already there is kept);
// a source that is a link is passed over and named.
std::optional<WalkFailure> copy_tree_into(const std::filesystem::path& source, const HeldFolder& into,
                                          std::vector<std::filesystem::path>* skipped_links) {
  auto skip_link = [&](const std::filesystem::path& link) {
    if (skipped_links) skipped_links->push_back(link);
  };
  if (auto facts = entry_facts(source); facts && facts->is_link()) {
    skip_link(source);
    return std::nullopt;
  }
  auto failed = copy_below(source, into, {}, true, skipped_links);
  if (!failed) return std::nullopt;
  if (failed->depth == 0 && failed->code == ERROR_NOT_A_REPARSE_POINT) {
    skip_link(source);
    return std::nullopt;
  }
  // A source that is a file is no tree: nothing to copy. An entry the walk
  // could not open is one that could not be copied.
  if (failed->kind == WalkFailureKind::remove) {
    if (failed->depth == 0 && failed->code == ERROR_DIRECTORY) return std::nullopt;
    failed->kind = failed->depth == 0 ? WalkFailureKind::open : WalkFailureKind::copy;
  }
  return failed;
}

WalkFailure create_failure(const std::wstring& target, const std::string& text) {
  WalkFailure f = copy_failure(WalkFailureKind::create, target, target, 0, ERROR_CANNOT_MAKE);
  f.text = text;
  return f;
}

}  // namespace

std::optional<WalkFailure> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                                     std::vector<std::filesystem::path>* skipped_links) {
  if (auto made = make_dirs(target); !made) return create_failure(target.native(), made.error());
  // Made by path once; links in its parents are followed, as the caller's
  // judge followed them, but the target itself must be a real folder, and
  // everything below goes relative to it as opened here, so a link planted
  // in the target leads the copy nowhere else.
  auto parent = final_path(target.parent_path());
  if (!parent) return create_failure(target.native(), parent.error());
  auto into = open_held_folder(std::filesystem::path(*parent) / target.filename());
  if (!into) return create_failure(target.native(), into.error());
  return copy_tree_into(source, *into, skipped_links);
}

std::optional<WalkFailure> copy_tree_in(const std::filesystem::path& source, const HeldFolder& parent,
                                        std::wstring_view name, std::vector<std::filesystem::path>* skipped_links) {
  if (auto facts = entry_facts(source); facts && facts->is_link()) {
    if (skipped_links) skipped_links->push_back(source);
    return std::nullopt;
  }
  auto into = folder_in(parent, name, false);
  if (!into) return create_failure(joined(parent.path, name), into.error());
  return copy_tree_into(source, *into, skipped_links);
}

unsigned long copy_file_in(const std::filesystem::path& from, const HeldFolder& into, std::wstring_view name) {
  if (name_in_folder_taken(into, name)) return ERROR_FILE_EXISTS;
  unique_handle in(::CreateFileW(long_path_of(from).c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return ::GetLastError();
  auto facts = opened_facts(in.get());
  if (!facts) return ::GetLastError();
  if (facts->is_link()) return ERROR_NOT_A_REPARSE_POINT;
  if (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
  return write_whole_in(in.get(), into, name);
}

}  // namespace marsolin::platform
