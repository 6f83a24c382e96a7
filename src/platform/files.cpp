#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/held_walk.h"
#include "platform/links.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/own_folders.h"
#include "platform/read_present.h"
#include "platform/relative_open.h"
#include "platform/walk.h"

namespace marsolin::platform {
namespace {

Result<void> write_handle(HANDLE file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return err(last_error_text());
    done += written;
  }
  return ok();
}

Result<void> write_with(const std::wstring& path, DWORD disposition, std::string_view bytes, bool flush) {
  unique_handle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return err(last_error_text());
  if (auto w = write_handle(file.get(), bytes); !w) return w;
  if (flush && !::FlushFileBuffers(file.get())) return err(last_error_text());
  return ok();
}

// ---- below a held own folder (own_folders.h): every act relative to it ----

constexpr ULONG k_nt_open = 1;     // FILE_OPEN
constexpr ULONG k_nt_create = 2;   // FILE_CREATE
constexpr ULONG k_nt_open_if = 3;  // FILE_OPEN_IF
constexpr ACCESS_MASK k_new_file_access = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

std::wstring temp_name_for(std::wstring_view name) {
  return std::wstring(name) + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(::GetCurrentThreadId());
}

// A file made here whose write failed is removed.
Result<void> or_removed(HANDLE file, Result<void> done) {
  if (!done) (void)delete_held(file);
  return done;
}

// A whole-file replace is refused while another handle has the old file
// open (another copy's list, a scanner reading what was just written): it is
// tried again for a few seconds before the refusal stands.
constexpr DWORD k_reader_wait_ms = 3000;

bool replace_past_readers(const std::function<bool()>& rename) {
  for (DWORD pause = 10, waited = 0;; waited += pause, pause = std::min<DWORD>(pause * 2, 200)) {
    if (rename()) return true;
    DWORD code = ::GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || waited >= k_reader_wait_ms) {
      ::SetLastError(code);
      return false;
    }
    ::Sleep(pause);
  }
}

Result<void> write_own_atomic(const OwnPlace& at, std::string_view bytes) {
  if (at.name().empty()) return err(os_error_text(ERROR_DIRECTORY));
  const std::wstring base = temp_name_for(at.name());
  std::wstring temp;
  unique_handle file;
  DWORD code = ERROR_FILE_EXISTS;
  for (int n = 0; n < 16 && !file; ++n) {
    temp = n == 0 ? base : base + L"-" + std::to_wstring(n);
    file = open_relative(at.folder(), temp, k_new_file_access, FILE_NON_DIRECTORY_FILE, code, 0, k_nt_create);
    if (!file && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  if (!file) return err(os_error_text(code));
  return or_removed(file.get(), [&]() -> Result<void> {
    if (auto checked = at.check(file.get(), temp); !checked) return checked;
    if (auto w = write_handle(file.get(), bytes); !w) return w;
    if (!::FlushFileBuffers(file.get())) return err(last_error_text());
    if (!replace_past_readers([&] { return rename_relative(file.get(), at.folder(), at.name(), true); })) {
      return err(last_error_text());
    }
    return ok();
  }());
}

Result<void> write_own_new(const OwnPlace& at, std::string_view bytes, bool* exists_already) {
  if (at.name().empty()) return err(os_error_text(ERROR_DIRECTORY));
  DWORD code = 0;
  unique_handle file =
      open_relative(at.folder(), at.name(), k_new_file_access, FILE_NON_DIRECTORY_FILE, code, 0, k_nt_create);
  if (!file) {
    if (exists_already) *exists_already = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    return err(os_error_text(code));
  }
  return or_removed(file.get(), [&]() -> Result<void> {
    if (auto checked = at.check(file.get(), at.name()); !checked) return checked;
    if (auto w = write_handle(file.get(), bytes); !w) return w;
    if (!::FlushFileBuffers(file.get())) return err(last_error_text());
    return ok();
  }());
}

// The system's code; `why` gets the named reason of a refusal.
DWORD delete_own(const OwnPlace& at, std::string* why) {
  if (at.name().empty()) return ERROR_ACCESS_DENIED;
  DWORD code = 0;
  unique_handle file =
      open_relative(at.folder(), at.name(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                    FILE_NON_DIRECTORY_FILE, code);
  if (!file) return code;
  if (auto checked = at.check(file.get(), at.name()); !checked) {
    if (why) *why = checked.error();
    return k_left_the_root;
  }
  return delete_held(file.get());
}

// Opens the file to append to, made when missing (never through a link at its name).
Result<unique_handle> open_own_to_append(const OwnPlace& at) {
  if (at.name().empty()) return err(os_error_text(ERROR_DIRECTORY));
  constexpr ACCESS_MASK k_append = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  DWORD code = 0;
  unique_handle file = open_relative(at.folder(), at.name(), k_append, FILE_NON_DIRECTORY_FILE, code);
  if (!file && code == ERROR_FILE_NOT_FOUND) {
    file = open_relative(at.folder(), at.name(), k_append, FILE_NON_DIRECTORY_FILE, code, k_share_all, k_nt_create);
    if (!file && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)) {
      file = open_relative(at.folder(), at.name(), k_append, FILE_NON_DIRECTORY_FILE, code);
    }
  }
  if (!file) return err(os_error_text(code));
  if (auto checked = at.check(file.get(), at.name()); !checked) return std::move(checked).take_error();
  return file;
}

Result<void> make_own_folder(const OwnPlace& at) {
  if (at.name().empty()) return ok();  // the held folder itself
  DWORD code = 0;
  unique_handle folder = open_relative(at.folder(), at.name(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       FILE_DIRECTORY_FILE, code, k_share_all, k_nt_open_if);
  if (!folder) return err(os_error_text(code));
  return at.check(folder.get(), at.name());
}

Result<void> rename_own(const OwnPlace& from, const OwnPlace& to) {
  if (from.name().empty() || to.name().empty()) return err(os_error_text(ERROR_ACCESS_DENIED));
  DWORD code = 0;
  unique_handle entry = open_relative(from.folder(), from.name(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, code,
                                      k_share_all, k_nt_open);
  if (!entry) return err(os_error_text(code));
  if (auto checked = from.check(entry.get(), from.name()); !checked) return checked;
  if (!rename_relative(entry.get(), to.folder(), to.name(), false)) return err(last_error_text());
  return ok();
}

}  // namespace

std::optional<EntryStat> stat_entry_as_given(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return EntryStat{data.dwFileAttributes, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow,
                   (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime};
}

std::optional<EntryStat> stat_entry(const std::filesystem::path& path) {
  return stat_entry_as_given(long_path_of(path));
}

std::optional<std::uint32_t> attributes_of(const std::filesystem::path& path) {
  auto stat = stat_entry(path);
  if (!stat) return std::nullopt;
  return stat->attributes;
}

std::optional<std::uint32_t> attributes_as_given(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return a;
}

bool EntryAttributes::is_link() const { return platform::is_link(attributes, reparse_tag); }
bool EntryAttributes::is_folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(); }

std::optional<EntryAttributes> entry_facts(const std::filesystem::path& path) {
  auto a = attributes_of(path);
  if (!a) return std::nullopt;
  EntryAttributes facts{*a, 0};
  if (!(*a & FILE_ATTRIBUTE_REPARSE_POINT)) return facts;
  // Only a listing gives the tag of the entry itself; a root has none to
  // read and counts as a link.
  WIN32_FIND_DATAW data{};
  std::wstring name = long_path_of(path);
  while (name.size() > 7 && name.back() == L'\\') name.pop_back();
  unique_find find(::FindFirstFileExW(name.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (find && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) facts.reparse_tag = data.dwReserved0;
  return facts;
}

bool is_link_path(const std::filesystem::path& path) {
  auto f = entry_facts(path);
  return f && f->is_link();
}

bool is_folder(const std::filesystem::path& path) {
  auto f = entry_facts(path);
  return f && f->is_folder();
}

bool is_plain_file(const std::filesystem::path& path) {
  auto f = entry_facts(path);
  return f && !(f->attributes & FILE_ATTRIBUTE_DIRECTORY) && !f->is_link();
}

bool path_exists(const std::filesystem::path& path) { return attributes_of(path).has_value(); }

std::optional<std::filesystem::path> folder_behind(const std::filesystem::path& path) {
  auto a = attributes_of(path);
  if (!a) return std::nullopt;
  if (!(*a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (*a & FILE_ATTRIBUTE_DIRECTORY) return path;
    return std::nullopt;
  }
  auto resolved = final_path(path);
  if (!resolved) return std::nullopt;
  std::filesystem::path target(*resolved);
  if (!is_folder(target)) return std::nullopt;
  return target;
}

std::optional<std::uint64_t> file_size(const std::filesystem::path& path) {
  unique_handle file(::CreateFileW(long_path_of(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<bool> folder_has_entries(const std::filesystem::path& path) {
  std::wstring pattern = long_path_of(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW data{};
  unique_find find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return false;
    return err(os_error_text(code));
  }
  for (;;) {
    const wchar_t* n = data.cFileName;
    bool dot = n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0));
    if (!dot) return true;
    if (!::FindNextFileW(find.get(), &data)) return ::GetLastError() != ERROR_NO_MORE_FILES;
  }
}

Result<std::wstring> final_path(const std::filesystem::path& path) {
  unique_handle h(::CreateFileW(long_path_of(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return err(last_error_text());
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return err(last_error_text());
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

Result<void> rename_to_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto own_from = own_place_of(from, false);
  if (!own_from) return std::move(own_from).take_error();
  auto own_to = own_place_of(to, false);
  if (!own_to) return std::move(own_to).take_error();
  if (*own_from && *own_to) return rename_own(**own_from, **own_to);
  // Out of a held folder or into one by path would pass its checks by.
  if (*own_from || *own_to) return err(os_error_text(ERROR_NOT_SAME_DEVICE));
  if (::MoveFileExW(long_path_of(from).c_str(), long_path_of(to).c_str(), 0)) return ok();
  return err(last_error_text());
}

Result<void> make_dirs(const std::filesystem::path& path) {
  auto own = own_place_of(path, true);
  if (!own) return std::move(own).take_error();
  if (*own) return make_own_folder(**own);
  auto full = full_path(path);
  if (!full) return std::move(full).take_error();
  std::wstring target = long_path(*full);
  if (::CreateDirectoryW(target.c_str(), nullptr)) return ok();
  DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS) {
    DWORD a = ::GetFileAttributesW(target.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return ok();
    return err(os_error_text(ERROR_ALREADY_EXISTS));
  }
  if (code != ERROR_PATH_NOT_FOUND) return err(os_error_text(code));
  std::filesystem::path parent = std::filesystem::path(*full).parent_path();
  if (parent.empty() || parent == std::filesystem::path(*full)) return err(os_error_text(code));
  // Some prefixes ("\\?\unix") come back from the full-path step no shorter: stop instead of recursing forever.
  auto parent_full = full_path(parent);
  if (!parent_full || parent_full->size() >= full->size()) return err(os_error_text(code));
  if (auto up = make_dirs(parent); !up) return up;
  if (::CreateDirectoryW(target.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return ok();
  return err(last_error_text());
}

namespace {

unique_handle open_to_read(const std::filesystem::path& path) {
  return unique_handle(::CreateFileW(long_path_of(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

Result<std::string> read_all(HANDLE file) {
  std::string out;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return err(last_error_text());
    if (got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  unique_handle file = open_to_read(path);
  if (!file) return err(last_error_text());
  return read_all(file.get());
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  unique_handle file = open_to_read(path);
  if (!file) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
    return err(os_error_text(code));
  }
  auto text = read_all(file.get());
  if (!text) return std::move(text).take_error();
  return std::optional<std::string>(std::move(*text));
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Below a held folder no file is opened for writing by its name: the new
  // content replaces it whole.
  auto own = own_place_of(path, false);
  if (!own) return std::move(own).take_error();
  if (*own) return write_own_atomic(**own, bytes);
  return write_with(long_path_of(path), CREATE_ALWAYS, bytes, false);
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  auto own = own_place_of(path, false);
  if (!own) return std::move(own).take_error();
  if (*own) return write_own_atomic(**own, bytes);
  std::wstring target = long_path_of(path);
  std::wstring temp = temp_name_for(target);
  if (auto w = write_with(temp, CREATE_ALWAYS, bytes, true); !w) {
    ::DeleteFileW(temp.c_str());
    return w;
  }
  if (!replace_past_readers([&] {
        return ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
      })) {
    auto text = last_error_text();
    ::DeleteFileW(temp.c_str());
    return err(text);
  }
  return ok();
}

Result<std::filesystem::path> write_whole_new_file(const std::filesystem::path& folder,
                                                   const std::function<std::wstring(unsigned)>& name_of,
                                                   std::string_view bytes, unsigned names) {
  static std::atomic<unsigned long long> counter{0};
  // A temporary name left by an earlier process of the same id is passed over.
  std::filesystem::path temp;
  for (int attempt = 0;; ++attempt) {
    temp = folder /
           (L".marsolin-new-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".tmp");
    bool taken = false;
    auto written = write_new_file(temp, bytes, &taken);
    if (written) break;
    if (!taken || attempt >= 100) return std::move(written).take_error();
  }
  for (unsigned n = 0; n < names; ++n) {
    auto file = folder / name_of(n);
    if (path_exists(file)) continue;
    auto renamed = rename_to_new(temp, file);
    if (renamed) return file;
    if (!path_exists(file)) {
      (void)delete_file(temp);
      return std::move(renamed).take_error();
    }
  }
  (void)delete_file(temp);
  return err("文件名已用尽: " + to_utf8(name_of(0)));
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes, bool* exists_already) {
  if (exists_already) *exists_already = false;
  auto own = own_place_of(path, false);
  if (!own) return std::move(own).take_error();
  if (*own) return write_own_new(**own, bytes, exists_already);
  unique_handle file(
      ::CreateFileW(long_path_of(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    DWORD code = ::GetLastError();
    if (exists_already) *exists_already = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    return err(os_error_text(code));
  }
  if (auto w = write_handle(file.get(), bytes); !w) return w;
  if (!::FlushFileBuffers(file.get())) return err(last_error_text());
  return ok();
}

Result<void> flush_file(const std::filesystem::path& path) {
  std::wstring at = long_path_of(path);
  auto open = [&] {
    return unique_handle(::CreateFileW(at.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  };
  unique_handle file = open();
  DWORD code = file ? 0 : ::GetLastError();
  if (code == ERROR_ACCESS_DENIED) {
    DWORD a = ::GetFileAttributesW(at.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
        ::SetFileAttributesW(at.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) {
      file = open();
      code = file ? 0 : ::GetLastError();
      if (!::SetFileAttributesW(at.c_str(), a) && code == 0) code = ::GetLastError();
    }
  }
  if (code != 0) return err(os_error_text(code));
  if (!::FlushFileBuffers(file.get())) return err(last_error_text());
  return ok();
}

Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  // One appender of this process at a time, and a lock on the file against
  // other processes: Wine's appending write is not atomic by itself.
  static std::mutex in_process;
  std::lock_guard guard(in_process);
  auto own = own_place_of(path, false);
  if (!own) return std::move(own).take_error();
  unique_handle file;
  if (*own) {
    auto opened = open_own_to_append(**own);
    if (!opened) return std::move(opened).take_error();
    file = std::move(*opened);
  } else {
    file.reset(::CreateFileW(long_path_of(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return err(last_error_text());
  }
  if (bytes.size() > 0xFFFFFFFFu) return err(os_error_text(ERROR_INVALID_PARAMETER));
  OVERLAPPED whole{};
  bool locked = ::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != FALSE;
  DWORD written = 0;
  bool wrote = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
  DWORD code = wrote ? 0 : ::GetLastError();
  if (locked) {
    OVERLAPPED again{};
    ::UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &again);
  }
  if (!wrote) return err(os_error_text(code));
  if (written != bytes.size()) return err(os_error_text(ERROR_WRITE_FAULT));
  return ok();
}

Result<void> copy_file_no_overwrite(const std::filesystem::path& from, const std::filesystem::path& to, bool* copied) {
  if (copied) *copied = false;
  std::wstring target = long_path_of(to);
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return ok();
  if (!::CopyFileW(long_path_of(from).c_str(), target.c_str(), TRUE)) {
    DWORD code = ::GetLastError();
    // Another writer got there first: still never overwritten.
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return ok();
    return err(os_error_text(code));
  }
  if (copied) *copied = true;
  return ok();
}

unsigned long create_new_folder(const std::filesystem::path& path) {
  if (::CreateDirectoryW(long_path_of(path).c_str(), nullptr)) return 0;
  DWORD code = ::GetLastError();
  return code == 0 ? ERROR_GEN_FAILURE : code;
}

namespace {

std::optional<FileIdentity> identity_through(const std::filesystem::path& path, DWORD flags, bool folder_only) {
  unique_handle h(::CreateFileW(long_path_of(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  if (folder_only && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  return identity_through(path, FILE_FLAG_OPEN_REPARSE_POINT, false);
}

std::optional<FileIdentity> folder_identity(const std::filesystem::path& path) {
  return identity_through(path, 0, true);
}

unsigned long copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  BOOL cancel = FALSE;
  if (::CopyFileExW(long_path_of(from).c_str(), long_path_of(to).c_str(), nullptr, nullptr, &cancel,
                    COPY_FILE_FAIL_IF_EXISTS)) {
    return 0;
  }
  DWORD code = ::GetLastError();
  return code == 0 ? ERROR_GEN_FAILURE : code;
}

namespace {

// `why`: the named reason when a held folder refused it.
unsigned long delete_by_path(const std::filesystem::path& path, std::string* why) {
  auto own = own_place_of(path, false);
  if (!own) {
    if (why) *why = own.error();
    return k_left_the_root;
  }
  if (*own) return delete_own(**own, why);
  std::wstring target = long_path_of(path);
  if (::DeleteFileW(target.c_str())) return 0;
  DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED) {
    DWORD a = ::GetFileAttributesW(target.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
        ::SetFileAttributesW(target.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) {
      if (::DeleteFileW(target.c_str())) return 0;
      code = ::GetLastError();
      ::SetFileAttributesW(target.c_str(), a);  // the file stays as it was
    }
  }
  return code;
}

}  // namespace

unsigned long delete_file_code(const std::filesystem::path& path) { return delete_by_path(path, nullptr); }

Result<void> delete_file(const std::filesystem::path& path) {
  std::string why;
  DWORD code = delete_by_path(path, &why);
  if (code == 0) return ok();
  return err(why.empty() ? os_error_text(code) : why);
}

bool remove_empty_folder(const std::filesystem::path& path) {
  std::wstring target = long_path_of(path);
  if (::RemoveDirectoryW(target.c_str())) return true;
  if (::GetLastError() != ERROR_ACCESS_DENIED) return false;  // not empty, in use: attributes are no cause
  constexpr DWORD k_blocking = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  DWORD had = ::GetFileAttributesW(target.c_str());
  if (had == INVALID_FILE_ATTRIBUTES || !(had & k_blocking)) return false;
  if (!::SetFileAttributesW(target.c_str(), had & ~k_blocking)) return false;
  if (::RemoveDirectoryW(target.c_str())) return true;
  // The folder stays (not empty, in use): as the user had it.
  ::SetFileAttributesW(target.c_str(), had);
  return false;
}

}  // namespace marsolin::platform
