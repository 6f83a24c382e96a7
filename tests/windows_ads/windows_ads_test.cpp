// The advertising toggles on the test prefix's own HKEY_CURRENT_USER: every
// value the table names is saved first and put back afterwards.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "../ipc/call.h"
#include "ipc/dispatcher.h"
#include "platform/handle.h"
#include "support/fake_facts.h"
#include "support/scratch.h"
#include "system_slim/windows_ads.h"

namespace marsolin::system_slim {
namespace {

using test_support::FakeFacts;

struct SavedValue {
  std::wstring key;
  std::wstring name;
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

HKEY open_key(std::wstring_view key, REGSAM access = KEY_ALL_ACCESS) {
  HKEY h = nullptr;
  ::RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(key).c_str(), 0, nullptr, 0, access, nullptr, &h, nullptr);
  return h;
}

void set_raw(const AdToggleDef& def, DWORD type, std::vector<BYTE> data) {
  HKEY h = open_key(def.key);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(
      ::RegSetValueExW(h, std::wstring(def.value_name).c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
      ERROR_SUCCESS);
  ::RegCloseKey(h);
}

void set_dword(const AdToggleDef& def, DWORD v) {
  set_raw(def, REG_DWORD, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)});
}

void delete_value(const AdToggleDef& def) {
  HKEY h = open_key(def.key);
  if (!h) return;
  ::RegDeleteValueW(h, std::wstring(def.value_name).c_str());
  ::RegCloseKey(h);
}

std::optional<DWORD> read_dword(const AdToggleDef& def) {
  DWORD v = 0, size = sizeof(v), type = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, std::wstring(def.key).c_str(), std::wstring(def.value_name).c_str(), RRF_RT_ANY,
                     &type, &v, &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return std::nullopt;
  }
  return v;
}

const AdToggleDef& row(std::string_view id) {
  for (const auto& def : windows_ad_toggle_table) {
    if (def.id == id) return def;
  }
  throw std::runtime_error("no row");
}

// Refuses setting values on a key through its security, as a restricted
// token would; the old security comes back on destruction.
class DenyWrites {
 public:
  explicit DenyWrites(std::wstring_view key) {
    HKEY h = open_key(key, READ_CONTROL | WRITE_DAC);
    EXPECT_NE(h, nullptr);
    key_.reset(h);
    DWORD size = 0;
    ::RegGetKeySecurity(h, DACL_SECURITY_INFORMATION, nullptr, &size);
    saved_.resize(size);
    EXPECT_EQ(::RegGetKeySecurity(h, DACL_SECURITY_INFORMATION, saved_.data(), &size), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR deny = nullptr;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x6;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                       &deny, nullptr));
    EXPECT_EQ(::RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, deny), ERROR_SUCCESS);
    ::LocalFree(deny);
  }
  ~DenyWrites() { EXPECT_EQ(::RegSetKeySecurity(key_.get(), DACL_SECURITY_INFORMATION, saved_.data()), ERROR_SUCCESS); }

 private:
  platform::unique_hkey key_;
  std::vector<BYTE> saved_;
};

class WindowsAds : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& def : windows_ad_toggle_table) {
      SavedValue s;
      s.key = std::wstring(def.key);
      s.name = std::wstring(def.value_name);
      DWORD size = 0;
      if (::RegGetValueW(HKEY_CURRENT_USER, s.key.c_str(), s.name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &s.type, nullptr,
                         &size) == ERROR_SUCCESS) {
        s.data.resize(size);
        s.present = ::RegGetValueW(HKEY_CURRENT_USER, s.key.c_str(), s.name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &s.type,
                                   s.data.data(), &size) == ERROR_SUCCESS;
      }
      saved_.push_back(std::move(s));
      delete_value(def);
    }
    facts_.exe = scratch_ / L"marsolin.exe";
  }
  void TearDown() override {
    for (const auto& s : saved_) {
      HKEY h = open_key(s.key);
      if (!h) continue;
      if (s.present) {
        ::RegSetValueExW(h, s.name.c_str(), 0, s.type, s.data.data(), static_cast<DWORD>(s.data.size()));
      } else {
        ::RegDeleteValueW(h, s.name.c_str());
      }
      ::RegCloseKey(h);
    }
  }
  std::string log_text() const {
    std::ifstream in(scratch_ / L"windows-ads.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<SavedValue> saved_;
  test_support::ScratchFolder scratch_{L"windows-ads"};
  FakeFacts facts_;
};

TEST_F(WindowsAds, FreshProfileShowsTwelveMissingValuesInTableOrder) {
  auto a = ipc::testing::call(ipc::command_table(), "scan_windows_ad_toggles");
  ASSERT_TRUE(a.reply && a.reply->ok);
  const Json& list = a.reply->value;
  ASSERT_EQ(list.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(list[i]["id"], std::string(windows_ad_toggle_table[i].id));
    EXPECT_EQ(list[i]["adDisabled"], false);
    EXPECT_EQ(list[i]["value_missing"], true);
  }
  EXPECT_EQ(list[0].dump(), R"({"id":"start_recommendations","name":"开始菜单的推荐应用","description":)"
                            R"("开始菜单里出现的「为你推荐」应用列表","adDisabled":false,"value_missing":true})");
}

TEST_F(WindowsAds, ReadsOnlyFourByteDwords) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
    bool disabled;
    bool missing;
  } cases[] = {
      {"dword 0", REG_DWORD, {0, 0, 0, 0}, true, false},
      {"dword 1", REG_DWORD, {1, 0, 0, 0}, false, false},
      {"dword 2", REG_DWORD, {2, 0, 0, 0}, false, false},
      {"string 0", REG_SZ, {'0', 0, 0, 0}, false, true},
      {"eight-byte dword", REG_DWORD, {0, 0, 0, 0, 0, 0, 0, 0}, false, true},
      {"two-byte dword", REG_DWORD, {0, 0}, false, true},
      {"big-endian 0", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 0}, true, false},
      {"big-endian 1", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, false, false},
      {"big-endian 1 read little", REG_DWORD_BIG_ENDIAN, {1, 0, 0, 0}, false, false},
      {"qword 0", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, false, true},
  };
  const auto& def = row("lockscreen_ads");
  for (const auto& c : cases) {
    set_raw(def, c.type, c.data);
    auto [disabled, missing] = is_ad_toggle_disabled(def);
    EXPECT_EQ(disabled, c.disabled) << c.what;
    EXPECT_EQ(missing, c.missing) << c.what;
  }
}

TEST_F(WindowsAds, SetWritesZeroOrOneAndRejectsOtherIds) {
  auto app = test_support::app_with(facts_);
  const auto& def = row("search_highlights");
  set_dword(def, 7);
  auto set = [&](Json args) { return ipc::testing::call(ipc::command_table(), "set_windows_ad_toggle", args, app); };

  auto off = set({{"id", "search_highlights"}, {"disableAd", true}});
  ASSERT_TRUE(off.reply && off.reply->ok) << ipc::testing::error_of(off);
  EXPECT_EQ(off.reply->value, Json());
  EXPECT_EQ(read_dword(def), 0u);
  // Back on writes 1, not the 7 that was there before.
  auto on = set({{"id", "search_highlights"}, {"disableAd", false}});
  ASSERT_TRUE(on.reply && on.reply->ok);
  EXPECT_EQ(read_dword(def), 1u);

  EXPECT_EQ(ipc::testing::error_of(set({{"id", "Search_Highlights"}, {"disableAd", true}})),
            "未知的开关: Search_Highlights");
  EXPECT_EQ(ipc::testing::error_of(set({{"id", ""}, {"disableAd", true}})), "未知的开关: ");
  EXPECT_EQ(read_dword(def), 1u);
  EXPECT_EQ(log_text(), "");  // a successful write logs nothing
}

TEST_F(WindowsAds, DisableAllTurnsEveryToggleOff) {
  set_dword(row("taskbar_widgets"), 1);
  auto a = ipc::testing::call(ipc::command_table(), "disable_all_windows_ad_toggles");
  ASSERT_TRUE(a.reply && a.reply->ok) << ipc::testing::error_of(a);
  EXPECT_EQ(a.reply->value, Json(12));
  for (const auto& t : scan_windows_ad_toggles()) {
    EXPECT_TRUE(t.ad_disabled) << t.id;
    EXPECT_FALSE(t.value_missing) << t.id;
  }
}

TEST_F(WindowsAds, DisableAllStopsAtADeniedKeyKeepingEarlierRows) {
  set_dword(row("taskbar_widgets"), 1);
  set_dword(row("search_highlights"), 1);
  std::string error;
  {
    DenyWrites deny(row("taskbar_widgets").key);
    auto r = disable_all_windows_ad_toggles();
    ASSERT_FALSE(r);
    error = r.error();
  }
  EXPECT_TRUE(error.starts_with("打开注册表失败: ")) << error;
  EXPECT_NE(error.find("(os error 5)"), std::string::npos) << error;
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(read_dword(windows_ad_toggle_table[i]), 0u) << i;
  EXPECT_EQ(read_dword(row("taskbar_widgets")), 1u);
  EXPECT_EQ(read_dword(row("explorer_sync_promo")), std::nullopt);
  EXPECT_EQ(read_dword(row("search_highlights")), 1u);
}

TEST_F(WindowsAds, RefusedToggleAnswersTheRefusalAndLogsOneLineBesideTheExecutable) {
  auto app = test_support::app_with(facts_);
  std::string error;
  {
    DenyWrites deny(row("taskbar_widgets").key);
    auto a = ipc::testing::call(ipc::command_table(), "set_windows_ad_toggle",
                                {{"id", "taskbar_widgets"}, {"disableAd", true}}, app);
    error = ipc::testing::error_of(a);
  }
  ASSERT_TRUE(error.starts_with("写入注册表被拒绝（")) << error;
  std::string os_text = error.substr(std::string("写入注册表被拒绝（").size());
  os_text = os_text.substr(0, os_text.find("）"));
  EXPECT_NE(os_text.find("(os error 5)"), std::string::npos) << error;
  EXPECT_TRUE(
      error.ends_with("）。这些开关本身不需要管理员权限，出现这个提示说明当前进程的权限被限制了，"
                      "请用管理员身份重新运行本程序。"))
      << error;
  EXPECT_EQ(log_text(), "  写入失败: " + os_text + "\n");
  EXPECT_EQ(read_dword(row("taskbar_widgets")), std::nullopt);

  // A second refusal appends; a later success adds nothing.
  {
    DenyWrites deny(row("taskbar_widgets").key);
    (void)set_windows_ad_toggle(facts_, "taskbar_widgets", false);
  }
  ASSERT_TRUE(set_windows_ad_toggle(facts_, "taskbar_widgets", true));
  EXPECT_EQ(log_text(), "  写入失败: " + os_text + "\n" + "  写入失败: " + os_text + "\n");
}

TEST_F(WindowsAds, RefusalWithoutAnExecutablePathStillAnswers) {
  facts_.exe = err("gone");
  DenyWrites deny(row("taskbar_widgets").key);
  auto r = set_windows_ad_toggle(facts_, "taskbar_widgets", true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("写入注册表被拒绝（")) << r.error();
}

}  // namespace
}  // namespace marsolin::system_slim
