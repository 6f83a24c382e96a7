#pragma once
// Fixtures of the chat scanners' tests: folders made under a fixture, a
// registry branch of the test's own filled by Wine's reg tool from UTF-16LE
// .reg text, and targets as comparable rows.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/social_scanner/social_core.h"
#include "support/fixture.h"

namespace marsolin::scanner::social::test {

namespace fs = std::filesystem;

inline std::string text(const fs::path& p) { return platform::to_utf8(p.native()); }

inline void make_dirs(const fs::path& base, std::initializer_list<const wchar_t*> rels) {
  for (const auto* rel : rels) ASSERT_TRUE(platform::make_dirs(base / rel)) << text(base / rel);
}

// A registry branch of the test's own under HKEY_CURRENT_USER, filled by
// `reg import`, removed afterwards.
class TestRegistry {
 public:
  TestRegistry() : prefix_(L"Software\\MarsolinSocialTest-" + std::to_wstring(::GetCurrentProcessId()) + L"\\") {}
  ~TestRegistry() { clear(); }
  const std::wstring& prefix() const { return prefix_; }
  void clear() { (void)platform::delete_key_tree(HKEY_CURRENT_USER, prefix_.substr(0, prefix_.size() - 1)); }

  // `body` holds lines after the header; "@KEY@" stands for the branch's
  // Software\Tencent\ and "@ROOT@" for the branch itself.
  void import(const testing::FixtureDir& dir, const std::wstring& body) {
    std::wstring content = L"Windows Registry Editor Version 5.00\r\n\r\n" + body;
    const std::wstring root = L"HKEY_CURRENT_USER\\" + prefix_;
    for (std::size_t at; (at = content.find(L"@KEY@")) != std::wstring::npos;) {
      content.replace(at, 5, root + L"Software\\Tencent\\");
    }
    for (std::size_t at; (at = content.find(L"@ROOT@")) != std::wstring::npos;) content.replace(at, 6, root);
    std::string bytes = "\xFF\xFE";  // UTF-16LE with its mark, as reg export writes it
    for (wchar_t c : content) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    auto file = dir / L"import.reg";
    ASSERT_TRUE(platform::write_file(file, bytes));
    wchar_t system[MAX_PATH];
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    ASSERT_EQ(testing::run_program(fs::path(system) / L"reg.exe", {L"import", file.native()}), 0);
  }

 private:
  std::wstring prefix_;
};

// A path as a .reg string value writes it (backslashes doubled).
inline std::wstring reg_text(const fs::path& p) {
  std::wstring out;
  for (wchar_t c : p.native()) {
    if (c == L'\\') out += L'\\';
    out += c;
  }
  return out;
}

// A context with nothing of its own: no drives, a fixture profile.
inline SocialScanner context_in(const testing::FixtureDir& dir, const TestRegistry& reg) {
  SocialScanner ctx;
  ctx.user_profile = text(dir / L"Profile");
  ctx.documents = text(dir / L"Profile" / L"Documents");
  ctx.user_documents = ctx.documents;
  ctx.local_app_data = text(dir / L"Profile" / L"AppData" / L"Local");
  ctx.app_data = text(dir / L"Profile" / L"AppData" / L"Roaming");
  ctx.registry_prefix = reg.prefix();
  return ctx;
}

struct Row {
  std::string path;
  SocialCategoryId hint;
  std::string app = {};
  bool operator==(const Row&) const = default;
};

inline void PrintTo(const Row& r, std::ostream* os) {
  *os << r.path << " #" << static_cast<int>(r.hint) << " " << r.app;
}

inline std::vector<Row> rows_of(const std::vector<ScanTarget>& targets) {
  std::vector<Row> out;
  for (const auto& t : targets) out.push_back({text(t.path), t.category_hint, t.app_name});
  return out;
}

}  // namespace marsolin::scanner::social::test
