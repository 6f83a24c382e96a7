#pragma once
// Registry fixtures made with Wine's own reg tool, and the reading of the
// .reg files it writes.
#include <windows.h>
#include <sddl.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/text.h"
#include "platform/tool_lookup.h"
#include "platform/user_sid.h"

namespace marsolin::registry::testing {

inline std::filesystem::path reg_exe() {
  auto tools = platform::system_tool_lookup();
  EXPECT_TRUE(tools);
  return tools ? *tools->find(L"reg.exe") : std::filesystem::path(L"C:\\windows\\system32\\reg.exe");
}

// Runs reg with the arguments; the whole output when it fails.
inline platform::ChildOutput run_reg(const std::vector<std::wstring>& args) {
  auto run = platform::run_captured(reg_exe(), args);
  EXPECT_TRUE(run) << (run ? "" : run.error());
  if (run) return *run;
  platform::ChildOutput failed;
  failed.exit_code = 1;
  return failed;
}

inline void reg_ok(const std::vector<std::wstring>& args) {
  auto out = run_reg(args);
  ASSERT_EQ(out.exit_code, 0u) << platform::to_utf8(args.empty() ? L"" : args[0]) << " " << out.out << out.err;
}

inline bool key_exists(HKEY root, const std::wstring& subkey) {
  return static_cast<bool>(platform::RegKey::open(root, subkey, KEY_READ));
}

// A name of this process under HKCR\Applications, non-ASCII included.
inline std::wstring association_name(const std::wstring& stem) {
  return L"marsolin-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + stem + L".exe";
}

// The UTF-16LE text of a .reg file (after its mark) as UTF-8 lines, CRLF split.
inline std::vector<std::string> reg_file_lines(const std::filesystem::path& file) {
  auto bytes = platform::read_file(file);
  EXPECT_TRUE(bytes);
  std::vector<std::string> lines;
  if (!bytes || bytes->size() < 2) return lines;
  EXPECT_EQ(bytes->substr(0, 2), "\xFF\xFE");
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes->data() + 2), (bytes->size() - 2) / 2);
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find(L"\r\n", at);
    EXPECT_NE(end, std::wstring::npos) << "every line ends in CRLF";
    if (end == std::wstring::npos) end = text.size();
    lines.push_back(platform::to_utf8(text.substr(at, end - at)));
    at = end + 2;
  }
  return lines;
}

// Values no quoted .reg line holds as they are: each must come back from
// reg import with its type and bytes.
inline void add_odd_values(const std::wstring& key_path) {
  auto key = platform::RegKey::create(HKEY_CURRENT_USER, key_path);
  ASSERT_TRUE(key) << key.error();
  auto raw = [&](const wchar_t* name, DWORD type, std::vector<std::uint8_t> data) {
    EXPECT_EQ(::RegSetValueExW(key->get(), name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS)
        << platform::to_utf8(name);
  };
  auto utf16 = [](std::wstring_view text, bool nul) {
    std::vector<std::uint8_t> out;
    for (wchar_t c : text) {
      out.push_back(static_cast<std::uint8_t>(c & 0xFF));
      out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (nul) out.insert(out.end(), {0, 0});
    return out;
  };
  raw(L"line\"break\"", REG_SZ, utf16(L"one\r\n[HKEY_LOCAL_MACHINE\\x]", true));
  raw(L"no end", REG_SZ, utf16(L"abc", false));
  raw(L"lone", REG_SZ, utf16(std::wstring(L"a") + wchar_t(0xD800) + L"b", true));
  raw(L"inner nul", REG_SZ, utf16(std::wstring(L"a\0b", 3), true));
  raw(L"empty", REG_SZ, {});
  raw(L"big endian", REG_DWORD_BIG_ENDIAN, {1, 2, 3, 4});
  raw(L"short dword", REG_DWORD, {1, 2, 3});
  raw(L"custom", 0x1234, {9, 8});
  std::vector<std::uint8_t> long_binary(300);
  for (std::size_t i = 0; i < long_binary.size(); ++i) long_binary[i] = static_cast<std::uint8_t>(i * 7);
  raw(L"long", REG_BINARY, long_binary);
  raw(L"long expand", REG_EXPAND_SZ, utf16(std::wstring(120, L'x') + L"%TEMP%", true));
}

// Each key's values, type and bytes, as the registry holds them.
inline std::string tree_text(HKEY root, const std::wstring& key) {
  auto tree = platform::read_key_tree(root, key);
  EXPECT_TRUE(tree) << tree.error();
  if (!tree) return {};
  std::ostringstream out;
  for (const auto& k : *tree) {
    out << "[" << platform::to_utf8(k.path) << "]\n";
    for (const auto& v : k.values) {
      out << platform::to_utf8(v.name) << " " << v.type << ":";
      for (auto b : v.data) out << " " << static_cast<unsigned>(b);
      out << "\n";
    }
  }
  return out.str();
}

// Gives the key this DACL ("D:(D;;KR;;;WD)(A;;KA;;;WD)" denies reading, as a
// program guarding it would; "D:(A;;KA;;;WD)" opens it again).
inline void set_key_dacl(HKEY root, const std::wstring& subkey, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
  auto key = platform::RegKey::open(root, subkey, WRITE_DAC);
  ASSERT_TRUE(key);
  EXPECT_EQ(::RegSetKeySecurity(key->get(), DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
  ::LocalFree(sd);
}

// A registry link at HKCU\`path` leading to HKCU\`target`, as a program of
// the user can make one in the user's hive.
inline void make_registry_link(const std::wstring& path, const std::wstring& target) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                              KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto sid = platform::current_user_sid();
  ASSERT_TRUE(sid);
  auto leads_to = L"\\Registry\\User\\" + platform::to_wide(*sid) + L"\\" + target;
  EXPECT_EQ(::RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(leads_to.data()),
                             static_cast<DWORD>(leads_to.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

// Deletes the link itself, never what it leads to.
inline void remove_registry_link(const std::wstring& path) {
  using DeleteKey = LONG(WINAPI*)(HANDLE);
  auto nt_delete_key = reinterpret_cast<DeleteKey>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_OPEN_LINK, DELETE, &key) == ERROR_SUCCESS) {
    EXPECT_EQ(nt_delete_key(key), 0);
    ::RegCloseKey(key);
  }
}

}  // namespace marsolin::registry::testing
