#pragma once
// Test fixtures inside the Wine prefix: a scratch folder that is removed
// without ever entering a link, files of any length that take no space, and
// environment variables set inside this process and put back afterwards.
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace marsolin::test_support {

// Removes a tree; a link (any reparse point) is removed itself, never entered.
inline void remove_tree(const std::filesystem::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::DeleteFileW(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileW((path / L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") remove_tree(path / name);
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
  }
  ::RemoveDirectoryW(path.c_str());
}

// A fresh folder under C:\marsolin-tests named after the test and process.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::wstring& name) {
    root_ = std::filesystem::path(L"C:\\marsolin-tests") / (name + L"-" + std::to_wstring(::GetCurrentProcessId()));
    remove_tree(root_);
    std::filesystem::create_directories(root_);
  }
  ~ScratchFolder() {
    // A child process started in the folder may still be ending and hold it.
    for (int attempt = 0; attempt < 50; ++attempt) {
      remove_tree(root_);
      if (::GetFileAttributesW(root_.c_str()) == INVALID_FILE_ATTRIBUTES) break;
      ::Sleep(100);
    }
    ::RemoveDirectoryW(root_.parent_path().c_str());  // only when no other test still uses it
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path operator/(const std::wstring& rel) const { return root_ / rel; }

 private:
  std::filesystem::path root_;
};

// A file of `length` bytes made by moving its end: sparse, so gigabytes cost
// nothing on disk.
inline bool make_sized_file(const std::filesystem::path& path, std::uint64_t length) {
  std::filesystem::create_directories(path.parent_path());
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD ignored = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(length);
  bool done = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  ::CloseHandle(file);
  return done;
}

// Sets (or with nullptr unsets) a variable of this process until destroyed.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::optional<std::wstring>& value) : name_(name) {
    DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed) {
      std::wstring old(needed, L'\0');
      old.resize(::GetEnvironmentVariableW(name, old.data(), needed));
      old_ = old;
    }
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// The machine's PATH as the system expands it at logon (this process's
// SystemRoot is the system's own: tests plant nothing there).
inline std::wstring machine_path() {
  const wchar_t* key = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  wchar_t raw[8192];
  DWORD size = sizeof raw;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"Path", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     raw, &size) != ERROR_SUCCESS) {
    return L"<no machine Path>";
  }
  wchar_t out[8192];
  DWORD n = ::ExpandEnvironmentStringsW(raw, out, 8192);
  return n ? std::wstring(out, n - 1) : L"<unexpandable>";
}

// A value of HKCU\Environment, as a user sets one, until destroyed; the
// value it replaced comes back (none: removed).
class ScopedUserVariable {
 public:
  ScopedUserVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[8192];
    DWORD size = sizeof old;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, k_key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, old,
                       &size) == ERROR_SUCCESS) {
      old_ = std::pair{type, std::wstring(old)};
    }
    written_ = set(REG_SZ, value);
  }
  ~ScopedUserVariable() {
    if (old_) {
      set(old_->first, old_->second);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, k_key, name_.c_str());
    }
  }
  ScopedUserVariable(const ScopedUserVariable&) = delete;
  ScopedUserVariable& operator=(const ScopedUserVariable&) = delete;
  bool written() const { return written_; }

 private:
  static constexpr const wchar_t* k_key = L"Environment";
  bool set(DWORD type, const std::wstring& value) const {
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, k_key, name_.c_str(), type, value.c_str(),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  std::wstring name_;
  std::optional<std::pair<DWORD, std::wstring>> old_;
  bool written_ = false;
};

}  // namespace marsolin::test_support
