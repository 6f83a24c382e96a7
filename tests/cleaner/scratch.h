#pragma once
// Real folders and files for the engine tests, under C:\marsolin-test\work,
// removed again (link-safely) when the test ends.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "cleaner/cleaner_services.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::testing {

inline const std::filesystem::path k_test_root = L"C:\\marsolin-test";
inline const std::filesystem::path k_links_root = L"C:\\marsolin-test\\links";
// No data directory and no deep-junk scan: the engines answer the safe way.
inline const cleaner::CleanerServices no_services{};

// The same, with every folder read as one only administrators can write, as
// the system's own folders are: a held file there may be queued for the next
// start. (Under Wine every folder reads as the user's own.)
inline cleaner::CleanerServices admin_only_folders(cleaner::CleanerServices services = {}) {
  services.non_admin_writable = [](const std::filesystem::path&) { return false; };
  return services;
}

inline bool write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  BOOL ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  ::CloseHandle(h);
  return ok && put == bytes.size();
}

inline std::string read_bytes(const std::filesystem::path& file) {
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<unreadable>";
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  ::CloseHandle(h);
  return out;
}

inline bool on_disk(const std::filesystem::path& p) {
  return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string utf8(const std::filesystem::path& p) { return platform::to_utf8(p.native()); }

// PendingFileRenameOperations as one text, entries separated by "|". Read
// raw: the list holds empty strings (no new name), which a plain
// multi-string reader takes for its end.
inline std::wstring pending_renames() {
  std::wstring all(1 << 16, L'\0');
  DWORD bytes = static_cast<DWORD>(all.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                     L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, all.data(),
                     &bytes) != ERROR_SUCCESS) {
    return {};
  }
  all.resize(bytes / sizeof(wchar_t));
  for (auto& c : all) {
    if (c == L'\0') c = L'|';
  }
  return all;
}

// Whether the file is among them (compared without letter case).
inline bool marked_for_reboot(const std::filesystem::path& file) {
  std::wstring all = pending_renames();
  std::wstring want = file.native().substr(1) + L"|";  // from ":\", whatever prefix the entry has
  for (auto& c : all) c = static_cast<wchar_t>(::towlower(c));
  for (auto& c : want) c = static_cast<wchar_t>(::towlower(c));
  return all.find(want) != std::wstring::npos;
}

class Scratch {
 public:
  explicit Scratch(const std::wstring& name, const std::filesystem::path& parent = k_test_root / L"work") {
    static std::atomic<int> n{0};
    dir_ = parent / (name + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(n++));
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() { platform::remove_tree(dir_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path file(const std::wstring& relative, std::string_view bytes = "x") const {
    auto p = dir_ / relative;
    write_bytes(p, bytes);
    return p;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace marsolin::testing
