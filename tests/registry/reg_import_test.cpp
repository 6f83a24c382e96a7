// The program's own .reg importer: what it reads from each line as a table,
// what it refuses, and its writing on Wine's registry, checked against what
// Wine's own reg exported and against the program's own copy.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "reg_fixture.h"
#include "scanner/registry/reg_file.h"
#include "scanner/registry/reg_text.h"
#include "scanner/registry/residue_backup.h"
#include "support/scratch.h"

namespace marsolin::registry {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

const std::string k_key = "HKCU\\Software\\MarsolinTest\\K";
const std::u16string k_head =
    u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\MarsolinTest\\K]\r\n";

std::string file_bytes(const std::u16string& text) {
  std::string b = "\xFF\xFE";
  for (char16_t c : text) {
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>(c >> 8));
  }
  return b;
}

Bytes utf16(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

std::string shown(const platform::RegValueCopy& v) {
  std::string text = platform::to_utf8(v.name);
  text.append(" type ").append(std::to_string(v.type)).append(":");
  for (auto b : v.data) text.append(" ").append(std::to_string(b));
  return text;
}

TEST(RegFileRead, EachFormGivesItsNameTypeAndBytes) {
  struct Case {
    std::u16string lines;  // after the key line
    std::wstring name;
    std::uint32_t type;
    Bytes data;
  };
  const Case cases[] = {
      {u"\"plain\"=\"a \\\\ b \\\" c 中\"", L"plain", REG_SZ, utf16(std::u16string(u"a \\ b \" c 中") + u'\0')},
      {u"\"wine\"=\"x\\n\\r\\0y\"", L"wine", REG_SZ, utf16(std::u16string(u"x\n\r\0y\0", 6))},
      {u"\"\"=\"\"", L"", REG_SZ, {0, 0}},
      {u"@=\"默认\"", L"", REG_SZ, utf16(std::u16string(u"默认") + u'\0')},
      {u"\"na\\\"me\\\\\"=\"v\"", L"na\"me\\", REG_SZ, utf16(std::u16string(u"v") + u'\0')},
      {u"\"d\"=dword:0000002a", L"d", REG_DWORD, {0x2a, 0, 0, 0}},
      {u"\"D\"=DWORD:FfFfFffe", L"D", REG_DWORD, {0xfe, 0xff, 0xff, 0xff}},
      {u"\"b\"=hex:00,ff,10", L"b", REG_BINARY, {0x00, 0xff, 0x10}},
      {u"\"b\"=hex:", L"b", REG_BINARY, {}},
      {u"\"n\"=hex(0):", L"n", REG_NONE, {}},
      {u"\"e\"=hex(2):25,00,41,00,25,00,00,00", L"e", REG_EXPAND_SZ, utf16(std::u16string(u"%A%") + u'\0')},
      {u"\"m\"=hex(7):61,00,00,00,62,00,00,00,00,00", L"m", REG_MULTI_SZ, utf16(std::u16string(u"a\0b\0\0", 5))},
      {u"\"q\"=hex(b):01,02,03,04,05,06,07,08", L"q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"\"u\"=hex(1234):09,08", L"u", 0x1234, {9, 8}},
      {u"\"u\"=HEX(FFFFFFFF):7f", L"u", 0xFFFFFFFF, {0x7f}},
      {u"\"s\"=hex(1):61,00", L"s", REG_SZ, {0x61, 0}},
      {u"  \"sp\"=hex:0a , 0b\t", L"sp", REG_BINARY, {0x0a, 0x0b}},
      // reg's wrapping: a backslash ends the line, the next goes on indented.
      {u"\"long\"=hex:00,01,\\\r\n  02,03,\\\r\n  04", L"long", REG_BINARY, {0, 1, 2, 3, 4}},
      {u"\"lf\"=hex(3):00,\\\n\t01", L"lf", REG_BINARY, {0, 1}},
      {u"; a comment\r\n\r\n   \r\n\"after\"=dword:00000001\r\n; another", L"after", REG_DWORD, {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto read = read_reg_file(file_bytes(k_head + c.lines + u"\r\n"), k_key);
    ASSERT_TRUE(read) << platform::to_utf8(std::wstring(c.lines.begin(), c.lines.end())) << ": " << read.error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].path, L"");
    ASSERT_EQ((*read)[0].values.size(), 1u) << platform::to_utf8(std::wstring(c.lines.begin(), c.lines.end()));
    const auto& v = (*read)[0].values[0];
    EXPECT_EQ(shown(v), shown(platform::RegValueCopy{c.name, c.type, c.data}));
  }
}

TEST(RegFileRead, KeysBelowTheRootInTheFilesOwnSpelling) {
  auto read =
      read_reg_file(file_bytes(u"\r\n  Windows Registry Editor Version 5.00\r\n"
                               u"[hkey_current_user\\SOFTWARE\\marsolintest\\k\\Sub\\深]\r\n\"a\"=dword:00000001\r\n"
                               u"[HKCU\\Software\\MarsolinTest\\K\\a]b]\r\n"
                               u"[HKEY_CURRENT_USER\\Software\\MarsolinTest\\K]\r\n@=\"top\"\r\n\"b\"=hex:01\r\n"),
                    k_key);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].path, L"Sub\\深");
  EXPECT_EQ((*read)[0].values.size(), 1u);
  EXPECT_EQ((*read)[1].path, L"a]b");
  EXPECT_TRUE((*read)[1].values.empty());
  EXPECT_EQ((*read)[2].path, L"");
  ASSERT_EQ((*read)[2].values.size(), 2u);
  EXPECT_EQ((*read)[2].values[1].name, L"b");
}

TEST(RegFileRead, AnythingElseRefusesTheWholeFile) {
  const std::string not_reg = "备份文件不是 reg 导出的格式";
  const std::string odd_key = "备份文件里有无法识别的注册表项";
  const std::string outside = "备份文件写入了该节点以外的注册表位置";
  const std::string odd4 = "备份文件第 4 行无法识别";
  const std::string deletes4 = "备份文件第 4 行要删除注册表内容，导出的备份不会这样写";
  struct Case {
    std::u16string text;  // after the header and the key line
    std::string problem;
  };
  const Case cases[] = {
      {u"[-HKEY_CURRENT_USER\\Software\\MarsolinTest\\K\\sub]", deletes4},
      {u"[-HKEY_CURRENT_USER\\Software\\MarsolinTest\\K]", deletes4},
      {u"\"v\"=-", deletes4},
      {u"@=-", deletes4},
      {u"[HKEY_CURRENT_USER\\Software\\MarsolinTest\\Kx]", outside},
      {u"[HKEY_CURRENT_USER\\Software\\MarsolinTest]", outside},
      {u"[HKEY_LOCAL_MACHINE\\Software\\MarsolinTest\\K]", outside},
      {u"[-HKEY_CURRENT_USER\\Software]", outside},
      {u"[]", outside},
      {u"[HKEY_CURRENT_USER\\Software\\MarsolinTest\\K\\x] ;", odd_key},
      {u"[HKEY_CURRENT_USER\\Software\\MarsolinTest\\K\\a\\\\b]", odd_key},
      {u"[HKEY_CURRENT_USER\\Software\\MarsolinTest\\K\\]", odd_key},
      {u"[HKEY_CURRENT_USER\\Software\\MarsolinTest\\K\\" + std::u16string(256, u'n') + u"]", odd_key},
      {u"[HKEY_CURRENT_USER\\Software\\MarsolinTest\\K", odd_key},
      {u"\"v\"=dword:2a", odd4},
      {u"\"v\"=dword:0000002g", odd4},
      {u"\"v\"=dword:000000002", odd4},
      {u"\"v\"=qword:0000000000000001", odd4},
      {u"\"v\"=hex:0", odd4},
      {u"\"v\"=hex:000", odd4},
      {u"\"v\"=hex:00,,01", odd4},
      {u"\"v\"=hex:00,", odd4},
      {u"\"v\"=hex:0g", odd4},
      {u"\"v\"=hex():00", odd4},
      {u"\"v\"=hex(123456789):00", odd4},
      {u"\"v\"=hex(2)00", odd4},
      {u"\"v\"=hex(6):00,00", odd4},  // a link value
      {u"\"v\"=hex:00,\\", odd4},
      {u"\"v\"=hex:00,\\\r\n[HKEY_CURRENT_USER\\Software\\MarsolinTest\\K\\s]", odd4},
      {u"\"v\"=\"never closed", odd4},
      {u"\"v\"=\"bad \\q escape\"", odd4},
      {u"\"v\"=\"x\" trailing", odd4},
      {u"\"v\"=\"x\"\"y\"", odd4},
      {u"\"v\"", odd4},
      {u"\"v\" = \"x\"", odd4},
      {u"v=\"x\"", odd4},
      {u"\"na\\0me\"=\"x\"", odd4},
      {u"\"" + std::u16string(16384, u'n') + u"\"=\"x\"", odd4},
      {u"\u3000[HKEY_CURRENT_USER\\X]", odd4},
      {u"REGEDIT4", odd4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reg_file_problem(file_bytes(k_head + c.text + u"\r\n"), k_key), c.problem)
        << platform::to_utf8(std::wstring(c.text.begin(), c.text.end()));
  }
  const std::pair<std::string, std::string> whole[] = {
      {file_bytes(u"Windows Registry Editor Version 5.00\r\n\"v\"=dword:00000001\r\n"), "备份文件第 2 行无法识别"},
      {file_bytes(u"REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\MarsolinTest\\K]\r\n"), not_reg},
      {file_bytes(u"; no header\r\n"), not_reg},
      {file_bytes(u""), not_reg},
      {file_bytes(k_head).substr(2), not_reg},
      {file_bytes(k_head + std::u16string(1, u'\0')), not_reg},
      {file_bytes(k_head) + "x", not_reg},
      {"\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n", not_reg},
  };
  for (const auto& [bytes, problem] : whole) EXPECT_EQ(reg_file_problem(bytes, k_key), problem) << bytes;
  EXPECT_EQ(reg_file_problem(file_bytes(k_head), "HKCR\\Software\\MarsolinTest\\K"), not_reg);
}

// ---- on Wine's registry ------------------------------------------------------

std::wstring test_key(const wchar_t* stem) {
  return std::wstring(L"Software\\MarsolinTest\\") + stem + L"-" + std::to_wstring(::GetCurrentProcessId());
}

// Every value type a backup may hold, a default value and a sub-key.
void add_every_type(const std::wstring& key_path) {
  auto key = platform::RegKey::create(HKEY_CURRENT_USER, key_path);
  ASSERT_TRUE(key) << key.error();
  auto raw = [&](HKEY k, const wchar_t* name, DWORD type, Bytes data) {
    EXPECT_EQ(::RegSetValueExW(k, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS)
        << platform::to_utf8(name);
  };
  auto text = [](std::u16string_view t) { return utf16(std::u16string(t) + u'\0'); };
  raw(key->get(), L"", REG_SZ, text(u"默认 — 值"));
  raw(key->get(), L"text \"q\" \\", REG_SZ, text(u"C:\\旧\\a \"b\" ü"));
  raw(key->get(), L"expand", REG_EXPAND_SZ, text(u"%ProgramFiles%\\x"));
  raw(key->get(), L"multi", REG_MULTI_SZ, utf16(std::u16string(u"一\0two\0三\0\0", 9)));
  raw(key->get(), L"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12});
  raw(key->get(), L"qword", REG_QWORD, {0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0});
  Bytes binary(300);
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);
  raw(key->get(), L"binary", REG_BINARY, binary);
  raw(key->get(), L"none", REG_NONE, {});
  raw(key->get(), L"odd", 0x1234, {9, 8, 7});
  auto sub = platform::RegKey::create(HKEY_CURRENT_USER, key_path + L"\\子键\\深");
  ASSERT_TRUE(sub);
  raw(sub->get(), L"", REG_SZ, text(u"sub"));
  raw(sub->get(), L"x", REG_SZ, text(u""));
}

std::string query_all(const std::wstring& key_path) {
  auto out = run_reg({L"query", L"HKCU\\" + key_path, L"/s"});
  EXPECT_EQ(out.exit_code, 0u) << out.out << out.err;
  return out.out;
}

// Wine's reg exports the key (wrapping long data as reg does); the key goes,
// and the program's importer puts back from those bytes what was there.
TEST(RegImport, WhatWinesRegExportedComesBackAsItWas) {
  const auto key = test_key(L"reg-import");
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, key);
  add_every_type(key);
  const auto tree = tree_text(HKEY_CURRENT_USER, key);
  const auto listed = query_all(key);
  test_support::ScratchFolder scratch(L"reg-import");
  auto file = scratch / L"export.reg";
  reg_ok({L"export", L"HKCU\\" + key, file.wstring(), L"/y"});
  auto bytes = platform::read_file(file);
  ASSERT_TRUE(bytes);
  ASSERT_NE(bytes->find(std::string("\\\0\r\0\n\0 \0 \0", 10)), std::string::npos) << "reg wrapped no line";
  ASSERT_TRUE(platform::delete_key_tree(HKEY_CURRENT_USER, key));

  auto imported = import_reg_file(*bytes, "HKCU\\" + platform::to_utf8(key));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(tree_text(HKEY_CURRENT_USER, key), tree);
  EXPECT_EQ(query_all(key), listed);
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, key);
}

// Values no quoted line holds (no closing NUL, a lone surrogate, odd
// lengths, a type of no name) come back byte for byte from the program's own
// copy: its export and its import are one format.
TEST(RegImport, TheProgramsOwnCopyComesBackByteForByte) {
  const auto key = test_key(L"reg-own-copy");
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, key);
  add_every_type(key);
  add_odd_values(key + L"\\odd");
  const auto tree = tree_text(HKEY_CURRENT_USER, key);
  auto lines = copy_key_lines(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", key);
  ASSERT_TRUE(lines) << lines.error();
  lines->insert(lines->begin(), {"Windows Registry Editor Version 5.00", ""});
  ASSERT_TRUE(platform::delete_key_tree(HKEY_CURRENT_USER, key));
  auto imported = import_reg_file(encode_reg_file(*lines), "HKCU\\" + platform::to_utf8(key));
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(tree_text(HKEY_CURRENT_USER, key), tree);
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, key);
}

// A file that does not read whole writes nothing, not even its first keys.
TEST(RegImport, NothingIsWrittenUnlessTheWholeFileReads) {
  const auto key = test_key(L"reg-half");
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, key);
  std::u16string path(key.begin(), key.end());
  auto bytes = file_bytes(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + path +
                          u"]\r\n\"first\"=dword:00000001\r\n\r\n[HKEY_CURRENT_USER\\" + path +
                          u"\\sub]\r\n\"second\"=hex:0\r\n");
  auto imported = import_reg_file(bytes, "HKCU\\" + platform::to_utf8(key));
  EXPECT_FALSE(imported);
  if (!imported) {
    EXPECT_EQ(imported.error(), "备份文件第 7 行无法识别");
  }
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, key));
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, key);
}

// A registry link where the importer would write (the allowed key's parent,
// the key itself, a key below it) is never written through: what it leads
// to stays as it was.
TEST(RegImport, ALinkOnTheWayIsNeverWrittenThrough) {
  const auto base = test_key(L"reg-link");
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, base);
  const auto target = base + L"\\target";
  ASSERT_TRUE(platform::RegKey::create(HKEY_CURRENT_USER, target));
  struct Case {
    const wchar_t* what;
    std::wstring link;  // where the link stands
    std::wstring root;  // the key the file may write
    std::wstring keys;  // the key line below the root, or ""
  };
  const Case cases[] = {
      {L"the root's parent", base + L"\\parent", base + L"\\parent\\root", L""},
      {L"the root", base + L"\\root", base + L"\\root", L""},
      {L"a key below the root", base + L"\\plain\\sub", base + L"\\plain", L"\\sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::to_utf8(c.what));
    make_registry_link(c.link, target);
    ASSERT_TRUE(key_exists(HKEY_CURRENT_USER, c.link)) << "the link leads to the target";
    std::u16string line(c.root.begin(), c.root.end());
    line += std::u16string(c.keys.begin(), c.keys.end());
    auto bytes = file_bytes(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + line +
                            u"]\r\n\"written\"=dword:00000001\r\n");
    auto imported = import_reg_file(bytes, "HKCU\\" + platform::to_utf8(c.root));
    EXPECT_FALSE(imported);
    if (!imported) {
      EXPECT_TRUE(imported.error().starts_with("注册表项是链接，已拒绝写入: ")) << imported.error();
    }
    EXPECT_EQ(tree_text(HKEY_CURRENT_USER, target), "[]\n") << "written through the link";
    remove_registry_link(c.link);
  }
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, base);
}

}  // namespace
}  // namespace marsolin::registry
