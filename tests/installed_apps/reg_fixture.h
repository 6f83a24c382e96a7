#pragma once
// Uninstall entries laid the way an installer's .reg file lays them: written
// as UTF-16LE text and imported by Wine's own reg.exe, into the three real
// uninstall locations, under ids of this test process, removed afterwards.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/fixture.h"

namespace marsolin::testing {

inline const wchar_t* k_hklm_uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline const wchar_t* k_wow_uninstall = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// One id per test process, so parallel runs never meet.
inline std::string test_id(std::string_view name) {
  return "MarsolinTest" + std::to_string(::GetCurrentProcessId()) + "-" + std::string(name);
}

class RegFile {
 public:
  RegFile() : text_(L"Windows Registry Editor Version 5.00\r\n") {}
  RegFile& key(const std::wstring& full_path) {
    text_ += L"\r\n[" + full_path + L"]\r\n";
    return *this;
  }
  RegFile& text(const std::wstring& name, const std::wstring& value) {
    text_ += quoted(name) + L"=" + quoted(value) + L"\r\n";
    return *this;
  }
  RegFile& dword(const std::wstring& name, std::uint32_t v) {
    wchar_t buf[16];
    swprintf(buf, 16, L"%08x", v);
    text_ += quoted(name) + L"=dword:" + buf + L"\r\n";
    return *this;
  }
  RegFile& raw(const std::wstring& name, int kind, const std::vector<std::uint8_t>& bytes) {
    wchar_t type[8];
    swprintf(type, 8, L"%x", kind);  // the value kind in hex: "b" for a QWORD
    std::wstring line = quoted(name) + L"=hex(" + type + L"):";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      wchar_t buf[4];
      swprintf(buf, 4, L"%02x", bytes[i]);
      if (i) line += L",";
      line += buf;
    }
    text_ += line + L"\r\n";
    return *this;
  }
  RegFile& qword(const std::wstring& name, std::uint64_t v) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return raw(name, 11, b);
  }
  RegFile& big_endian_dword(const std::wstring& name, std::uint32_t v) {
    return raw(name, 5,
               {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  RegFile& expandable(const std::wstring& name, const std::wstring& value) {
    return raw(name, 2, utf16_bytes({value}));
  }
  RegFile& multi(const std::wstring& name, const std::vector<std::wstring>& parts) {
    auto bytes = utf16_bytes(parts);
    bytes.push_back(0);
    bytes.push_back(0);
    return raw(name, 7, bytes);
  }

  // Writes the file as UTF-16LE with its mark and imports it; reg.exe's exit code.
  int import(const std::filesystem::path& file) const {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text_) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    write_text(file, bytes);
    auto reg = platform::system_tool(L"reg.exe");
    if (!reg) return -1;
    auto code = platform::run_and_wait(*reg, {L"import", file.native()});
    return code ? static_cast<int>(*code) : -1;
  }

 private:
  static std::wstring quoted(const std::wstring& s) {
    std::wstring out = L"\"";
    for (wchar_t c : s) {
      if (c == L'\\' || c == L'"') out.push_back(L'\\');
      out.push_back(c);
    }
    return out + L"\"";
  }
  static std::vector<std::uint8_t> utf16_bytes(const std::vector<std::wstring>& parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) {
      for (wchar_t c : p) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
      }
      out.push_back(0);
      out.push_back(0);
    }
    return out;
  }
  std::wstring text_;
};

// Removes the keys of this process's ids from the three locations.
inline void remove_test_keys() {
  std::wstring prefix = platform::to_wide(test_id(""));
  for (auto [root, path] :
       {std::pair{HKEY_LOCAL_MACHINE, k_hklm_uninstall}, std::pair{HKEY_LOCAL_MACHINE, k_wow_uninstall},
        std::pair{HKEY_CURRENT_USER, k_hklm_uninstall}}) {
    auto location = platform::RegKey::open(root, path);
    if (!location) continue;
    auto names = location->subkey_names();
    if (!names) continue;
    for (const auto& n : *names) {
      if (n.starts_with(prefix)) (void)platform::delete_key_tree(root, std::wstring(path) + L"\\" + n);
    }
  }
}

}  // namespace marsolin::testing
