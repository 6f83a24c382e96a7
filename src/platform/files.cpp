#include "platform/files.h"

#include <windows.h>

#include <mutex>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/links.h"
#include "platform/long_path.h"
#include "platform/read_present.h"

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
  if (::MoveFileExW(long_path_of(from).c_str(), long_path_of(to).c_str(), 0)) return ok();
  return err(last_error_text());
}

Result<void> make_dirs(const std::filesystem::path& path) {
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
  return write_with(long_path_of(path), CREATE_ALWAYS, bytes, false);
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::wstring target = long_path_of(path);
  std::wstring temp =
      target + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetCurrentThreadId());
  if (auto w = write_with(temp, CREATE_ALWAYS, bytes, true); !w) {
    ::DeleteFileW(temp.c_str());
    return w;
  }
  if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    auto text = last_error_text();
    ::DeleteFileW(temp.c_str());
    return err(text);
  }
  return ok();
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes, bool* exists_already) {
  if (exists_already) *exists_already = false;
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
  unique_handle file(::CreateFileW(long_path_of(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return err(last_error_text());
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

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  unique_handle h(::CreateFileW(long_path_of(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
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

unsigned long delete_file_code(const std::filesystem::path& path) {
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

Result<void> delete_file(const std::filesystem::path& path) {
  DWORD code = delete_file_code(path);
  if (code == 0) return ok();
  return err(os_error_text(code));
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
