// The page-file line: the raw PagingFiles value as Wine holds it and as
// reg.exe writes REG_MULTI_SZ fixtures, the item's texts, the size text
// against Python's format, and the virtual-memory dialog's start.
#include "system_slim/page_file.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/text.h"
#include "slim_test_support.h"
#include "support/fake_facts.h"
#include "support/stand_in.h"
#include "system_slim/slim_size_text.h"

namespace marsolin::system_slim {
namespace {

using testing::run_reg;
using testing::TestKey;
constexpr std::uint64_t MiB = 1ull << 20;

TEST(SlimSizeText, AgreesWithPythonFormat) {
  // Expected texts printed by Python: "{} KB" of bytes // 1024, "{:.1f} MB", "{:.2f} GB".
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 KB"},
      {1023, "0 KB"},
      {MiB - 1, "1023 KB"},
      {MiB, "1.0 MB"},
      {1310720, "1.2 MB"},  // 1.25 exactly: the tie goes to the even digit, as in Python
      {77 * MiB, "77.0 MB"},
      {(1ull << 30) - 1, "1024.0 MB"},
      {1ull << 30, "1.00 GB"},
      {4ull << 30, "4.00 GB"},
      {123456789012, "114.98 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(slim_size_text(bytes), text) << bytes;
}

TEST(PageFile, WinesOwnValueIsOneSystemFileOf77MiB) {
  // Wine keeps REG_SZ "C:\pagefile.sys 27 77" and no such file.
  auto entries = read_paging_files();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (PagingFileEntry{"C:\\pagefile.sys", 77 * MiB}));
  auto item = paging_file_status();
  EXPECT_EQ(item.id, "pagefile");
  EXPECT_EQ(item.size, 77 * MiB);
  EXPECT_EQ(item.description, "当前分页文件: C:\\pagefile.sys (77.0 MB)。建议将虚拟内存迁移到非系统盘以释放 C 盘空间");
  EXPECT_TRUE(item.enabled);
  EXPECT_TRUE(item.actionable);
  EXPECT_EQ(item.action_text, "打开系统设置");
}

struct MultiCase {
  const wchar_t* data;  // reg.exe's "\0" separates the strings
  std::vector<PagingFileEntry> expected;
};

TEST(PageFile, MultiStringValuesWrittenByReg) {
  TestKey key(L"pagefile");
  const MultiCase cases[] = {
      {L"C:\\pagefile.sys 1024 4096\\0D:\\pagefile.sys 512 2048",
       {{"C:\\pagefile.sys", 4096 * MiB}, {"D:\\pagefile.sys", 2048 * MiB}}},
      {L"D:\\pagefile.sys 16 32\\0E:\\swap\\pagefile.sys 0 0",
       {{"D:\\pagefile.sys", 32 * MiB}, {"E:\\swap\\pagefile.sys", 0}}},
      {L"\\??\\C:\\pagefile.sys 16 32\\0pagefile.sys 16 32", {}},
      {L"?:\\pagefile.sys", {{"?:\\pagefile.sys", 0}}},
      {L"C:\\a.sys 1 1k\\0C:\\b.sys 1 +1024\\0C:\\c.sys,, 1, 1024,,\\0C:\\d.sys 1 ,",
       {{"C:\\a.sys", 0}, {"C:\\b.sys", 1024 * MiB}, {"C:\\c.sys", 1024 * MiB}, {"C:\\d.sys", 0}}},
      {L"C:\\x.sys 1 99999999999999999999", {{"C:\\x.sys", 0}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run_reg({L"add", key.reg_path(), L"/v", L"PagingFiles", L"/t", L"REG_MULTI_SZ", L"/d", c.data, L"/f"}),
              0u);
    PageFilePlaces places{HKEY_CURRENT_USER, key.path(), L"PagingFiles"};
    EXPECT_EQ(read_paging_files(places), c.expected) << platform::to_utf8(c.data);
  }
}

TEST(PageFile, OddByteCountLoneSurrogatesAndAnEmptyString) {
  TestKey key(L"pagefile-odd");
  // "C:\p.sys 1 8", "D:\<lone high surrogate>.sys 1 4", an empty string that
  // ends the list, "E:\after.sys 1 2" and one stray byte.
  std::u16string text = u"C:\\p.sys 1 8";
  text.push_back(0);
  text += u"D:\\";
  text.push_back(static_cast<char16_t>(0xD800));
  text += u".sys 1 4";
  text.push_back(0);
  text.push_back(0);
  text += u"E:\\after.sys 1 2";
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  bytes.push_back('\x41');
  ASSERT_EQ(::RegSetValueExW(key.open().get(), L"PagingFiles", 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  PageFilePlaces places{HKEY_CURRENT_USER, key.path(), L"PagingFiles"};
  auto entries = read_paging_files(places);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (PagingFileEntry{"C:\\p.sys", 8 * MiB}));
  EXPECT_EQ(entries[1], (PagingFileEntry{"D:\\\xEF\xBF\xBD.sys", 4 * MiB}));

  PageFilePlaces missing{HKEY_CURRENT_USER, key.path(), L"NoSuchValue"};
  EXPECT_TRUE(read_paging_files(missing).empty());
}

struct ItemCase {
  std::vector<PagingFileEntry> entries;
  std::map<std::string, std::uint64_t> lengths;  // files whose metadata can be read
  const char* description;
  const char* status;
  bool enabled;
  std::uint64_t size;
};

TEST(PageFile, ItemTexts) {
  const ItemCase cases[] = {
      {{},
       {},
       "当前分页文件: 系统管理。建议将虚拟内存迁移到非系统盘以释放 C 盘空间",
       "当前由系统自动管理，未读取到固定分页文件配置",
       false,
       0},
      {{{"C:\\pagefile.sys", 4096 * MiB}},
       {{"C:\\pagefile.sys", 3 * MiB}},
       "当前分页文件: C:\\pagefile.sys (3.0 MB)。建议将虚拟内存迁移到非系统盘以释放 C 盘空间",
       "检测到 C 盘分页文件，可按需迁移到其他磁盘",
       true,
       3 * MiB},
      {{{"c:\\pagefile.sys", 4096 * MiB}},
       {},
       "当前分页文件: c:\\pagefile.sys (4.00 GB)。建议将虚拟内存迁移到非系统盘以释放 C 盘空间",
       "检测到 C 盘分页文件，可按需迁移到其他磁盘",
       true,
       4096 * MiB},
      {{{"D:\\pagefile.sys", 2 * MiB}, {"C:\\pagefile.sys", 1 * MiB}},
       {},
       "分页文件分布在 多 个磁盘: C:\\pagefile.sys (1.0 MB), D:\\pagefile.sys (2.0 MB)。",
       "检测到 C 盘分页文件，可按需迁移到其他磁盘",
       true,
       1 * MiB},
      {{{"D:\\pagefile.sys", 2 * MiB}, {"E:\\pagefile.sys", 1 * MiB}},
       {},
       "分页文件分布在 1 个磁盘: D:\\pagefile.sys (2.0 MB), E:\\pagefile.sys (1.0 MB)。",
       "C 盘未检测到分页文件，无需迁移",
       false,
       3 * MiB},
      {{{"?:\\pagefile.sys", 0}},
       {},
       "分页文件分布在 1 个磁盘: ?:\\pagefile.sys (0 KB)。",
       "C 盘未检测到分页文件，无需迁移",
       false,
       0},
      // A page file on C of size 0 counts as none there.
      {{{"C:\\pagefile.sys", 0}, {"D:\\pagefile.sys", 5 * MiB}},
       {},
       "分页文件分布在 1 个磁盘: C:\\pagefile.sys (0 KB), D:\\pagefile.sys (5.0 MB)。",
       "C 盘未检测到分页文件，无需迁移",
       false,
       5 * MiB},
  };
  for (const auto& c : cases) {
    auto item = build_pagefile_item(c.entries, [&](const std::string& path) -> std::optional<std::uint64_t> {
      auto it = c.lengths.find(path);
      if (it == c.lengths.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(item.description, c.description);
    EXPECT_EQ(item.status_text, c.status);
    EXPECT_EQ(item.enabled, c.enabled) << c.description;
    EXPECT_EQ(item.actionable, c.enabled) << c.description;
    EXPECT_EQ(item.action_text, c.enabled ? "打开系统设置" : "无需操作");
    EXPECT_EQ(item.size, c.size) << c.description;
    EXPECT_EQ(item.warning, "虚拟内存对系统稳定性至关重要，不建议直接删除，请通过系统设置迁移到其他磁盘");
    EXPECT_EQ(item.name, "虚拟内存");
    EXPECT_FALSE(item.analyzing);
  }
}

TEST(PageFile, RealFileLengthWinsOverTheConfiguredMaximum) {
  TestKey key(L"pagefile-real");
  test_support::ScratchFolder scratch(L"pagefile");
  ASSERT_TRUE(test_support::make_sized_file(scratch / L"pagefile.sys", 3 * MiB + 5));
  std::wstring line = (scratch / L"pagefile.sys").wstring() + L" 1024 4096";
  ASSERT_TRUE(key.open().write_string(L"PagingFiles", line));
  auto item = paging_file_status({HKEY_CURRENT_USER, key.path(), L"PagingFiles"});
  EXPECT_EQ(item.size, 3 * MiB + 5);
  EXPECT_NE(item.description.find("pagefile.sys (3.0 MB)"), std::string::npos) << item.description;
}

TEST(VirtualMemorySettings, WithoutTheToolTheSystemSaysWhy) {
  // Wine has no SystemPropertiesAdvanced.exe in its system folder.
  auto tools = platform::system_tool_lookup();
  ASSERT_TRUE(tools);
  auto opened = open_virtual_memory_settings(platform::real_system_facts(), *tools);
  ASSERT_FALSE(opened);
  const std::string prefix = "无法打开系统设置: ";
  EXPECT_EQ(opened.error().rfind(prefix, 0), 0u) << opened.error();
  EXPECT_NE(opened.error().find("(os error 2)"), std::string::npos) << opened.error();
}

TEST(VirtualMemorySettings, StartsTheDialogFromTheSystemFolderWithoutAWindow) {
  test_support::StandInTools tools(L"sysprops");
  test_support::FakeFacts facts;
  ASSERT_TRUE(open_virtual_memory_settings(facts, tools.lookup()));
  ASSERT_EQ(facts.starts.size(), 1u);
  EXPECT_EQ(facts.starts[0].program, tools.file(L"SystemPropertiesAdvanced.exe"));
  EXPECT_EQ(facts.starts[0].flags, static_cast<unsigned long>(CREATE_NO_WINDOW));

  facts.start_outcome = err("Access denied. (os error 5)");
  auto refused = open_virtual_memory_settings(facts, tools.lookup());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "无法打开系统设置: Access denied. (os error 5)");
}

}  // namespace
}  // namespace marsolin::system_slim
