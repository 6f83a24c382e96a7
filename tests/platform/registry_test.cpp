#include "platform/registry.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "core/string_bounds.h"
#include "platform/key_security.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

// A key of this process: other tests keep their keys under the same parent
// at the same time.
const std::wstring k_test_root = L"Software\\MarsolinTest\\platform-" + std::to_wstring(::GetCurrentProcessId());

class Registry : public ::testing::Test {
 protected:
  void TearDown() override { (void)delete_key_tree(HKEY_CURRENT_USER, k_test_root); }
};

TEST_F(Registry, WritesReadsAndEnumerates) {
  auto key = RegKey::create(HKEY_CURRENT_USER, k_test_root);
  ASSERT_TRUE(key) << key.error();
  ASSERT_TRUE(key->write_string(L"名称", L"值 ✓"));
  ASSERT_TRUE(key->write_string(L"path", L"%SystemRoot%\\x", REG_EXPAND_SZ));
  ASSERT_TRUE(key->write_dword(L"n", 42));
  ASSERT_TRUE(RegKey::create(HKEY_CURRENT_USER, k_test_root + L"\\child\\grandchild"));

  auto reread = RegKey::open(HKEY_CURRENT_USER, k_test_root);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread->read_string(L"名称"), L"值 ✓");
  EXPECT_EQ(*reread->read_string(L"path"), L"%SystemRoot%\\x");  // left unexpanded
  EXPECT_EQ(*reread->read_dword(L"n"), 42u);
  EXPECT_FALSE(reread->read_dword(L"名称"));  // wrong type is an error, not garbage
  auto subkeys = reread->subkey_names();
  ASSERT_TRUE(subkeys);
  EXPECT_EQ(*subkeys, std::vector<std::wstring>{L"child"});
  auto values = reread->value_names();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 3u);
}

TEST_F(Registry, DwordInEitherByteOrder) {
  auto key = RegKey::create(HKEY_CURRENT_USER, k_test_root);
  ASSERT_TRUE(key) << key.error();
  const BYTE big[] = {0x00, 0x00, 0x10, 0xDD};
  ASSERT_EQ(::RegSetValueExW(key->get(), L"big", 0, REG_DWORD_BIG_ENDIAN, big, sizeof big), ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(key->get(), L"short", 0, REG_DWORD, big, 2), ERROR_SUCCESS);
  auto v = key->read_dword(L"big");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(*v, 4317u);
  EXPECT_FALSE(key->read_dword(L"short"));
}

TEST_F(Registry, MissingKeyAndValueAreErrorsWithOsText) {
  auto missing = RegKey::open(HKEY_CURRENT_USER, k_test_root + L"\\nope");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  auto key = RegKey::create(HKEY_CURRENT_USER, k_test_root);
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->read_string(L"absent"));
  EXPECT_FALSE(key->has_value(L"absent"));
}

TEST_F(Registry, DeleteTreeRemovesSubtreeButRefusesEmptyName) {
  ASSERT_TRUE(RegKey::create(HKEY_CURRENT_USER, k_test_root + L"\\a\\b\\c"));
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  EXPECT_FALSE(delete_key_tree(HKEY_CURRENT_USER, L""));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  ASSERT_TRUE(delete_key_tree(HKEY_CURRENT_USER, k_test_root + L"\\a"));
  EXPECT_FALSE(RegKey::open(HKEY_CURRENT_USER, k_test_root + L"\\a"));
  EXPECT_TRUE(RegKey::open(HKEY_CURRENT_USER, k_test_root));
}

// Wine gives no way to make a name or value that its own enumeration then
// refuses, so the listing loop is driven here by a stand-in enumerator
// answering as RegEnumKeyExW does.
TEST(RegistryListing, OneOddEntryCostsOnlyThatEntry) {
  struct Entry {
    std::wstring name;
    std::vector<LSTATUS> answers;  // in turn, one per read of this index; the last repeats
  };
  const std::vector<Entry> entries = {
      {L"first", {ERROR_SUCCESS}},
      {std::wstring(300, L'长'), {ERROR_MORE_DATA, ERROR_SUCCESS}},  // longer than the buffer at first
      {L"odd", {ERROR_INVALID_DATA}},
      {L"endless", {ERROR_MORE_DATA}},  // never fits
      {L"last", {ERROR_SUCCESS}},
  };
  for (auto odd : {OddEntries::skip, OddEntries::fail}) {
    std::vector<std::size_t> reads(entries.size());
    std::size_t buffer = 16;
    std::wstring current;
    std::vector<std::wstring> listed;
    auto read = [&](DWORD i) -> LSTATUS {
      if (i >= entries.size()) return ERROR_NO_MORE_ITEMS;
      const auto& answers = entries[i].answers;
      LSTATUS s = answers[std::min(reads[i]++, answers.size() - 1)];
      current = entries[i].name;
      return s;
    };
    auto grow = [&] {
      if (buffer >= 4096) return false;
      buffer *= 4;
      return true;
    };
    auto skipped = walk_listing(odd, entries.size(), read, grow, [&] { listed.push_back(current); });
    if (odd == OddEntries::fail) {
      ASSERT_FALSE(skipped);
      EXPECT_NE(skipped.error().find("(os error 13)"), std::string::npos) << skipped.error();
      continue;
    }
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_EQ(*skipped, 2u);
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"first", std::wstring(300, L'长'), L"last"}));
    EXPECT_EQ(reads[1], 2u) << "read again once the buffer grew";
    EXPECT_LE(reads[3], 6u) << "a name that never fits is given up";
  }
}

// A status of the whole key answers alike at every index: skipping it would
// walk all 2^32 of them. The listing ends with that error, and one that keeps
// answering entries stops a margin past the count the key reported.
TEST(RegistryListing, EndsOnAWholeKeyStatusOrPastTheReportedCount) {
  struct Case {
    const char* what;
    LSTATUS answer;  // at every index
    std::string error;
  };
  const std::vector<Case> cases = {
      {"key deleted", ERROR_KEY_DELETED, "(os error 1018)"},
      {"handle closed", ERROR_INVALID_HANDLE, "(os error 6)"},
      {"hive unreadable", ERROR_REGISTRY_IO_FAILED, "(os error 1016)"},
      {"never runs out", ERROR_SUCCESS, "3 "},
  };
  for (const auto& c : cases) {
    for (auto odd : {OddEntries::skip, OddEntries::fail}) {
      std::size_t reads = 0;
      std::size_t taken = 0;
      auto read = [&](DWORD) {
        // A loop that never ends is a failure here, not a hang.
        if (++reads > 3 + k_listing_margin + 8) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
        return c.answer;
      };
      auto listed = walk_listing(
          odd, 3, read, [] { return false; }, [&] { ++taken; });
      ASSERT_FALSE(listed) << c.what;
      EXPECT_NE(listed.error().find(c.error), std::string::npos) << c.what << ": " << listed.error();
      EXPECT_LE(reads, 3 + k_listing_margin + 1) << c.what;
      EXPECT_EQ(taken == 0, c.answer != ERROR_SUCCESS) << c.what;
    }
  }
}

TEST_F(Registry, ListingsOfARealKeyStayWhole) {
  auto key = RegKey::create(HKEY_CURRENT_USER, k_test_root);
  ASSERT_TRUE(key);
  // Names longer than the longest the key reported when the buffer was sized.
  std::wstring long_name(2000, L'v');
  ASSERT_TRUE(key->write_string(L"a", L"1"));
  ASSERT_TRUE(key->write_string(long_name, L"2"));
  ASSERT_TRUE(RegKey::create(HKEY_CURRENT_USER, k_test_root + L"\\" + std::wstring(200, L'k')));
  ASSERT_TRUE(RegKey::create(HKEY_CURRENT_USER, k_test_root + L"\\b"));
  for (auto odd : {OddEntries::skip, OddEntries::fail}) {
    auto values = key->value_names(odd);
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(*values, (std::vector<std::wstring>{L"a", long_name}));
    auto subkeys = key->subkey_names(odd);
    ASSERT_TRUE(subkeys) << subkeys.error();
    EXPECT_EQ(subkeys->size(), 2u);
  }
}

}  // namespace
}  // namespace marsolin::platform

namespace marsolin::platform {
namespace {

// Digests kept under a name: each set replaces what the name held, a clear
// takes only that name, and neither is confused with a digest kept alone.
TEST(MachineDigests, ANamedEntryHoldsOnlyItsLastSetAndGoesAlone) {
  const std::wstring key = L"SOFTWARE\\Corvalde-test-digests-" + std::to_wstring(::GetCurrentProcessId());
  auto digests = machine_digests(key);
  std::shared_ptr<void> cleanup(nullptr, [&key](void*) { (void)delete_key_tree(HKEY_LOCAL_MACHINE, key); });
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  ASSERT_TRUE(digests->add(a));
  ASSERT_TRUE(digests->set("journal 1-2", {b, c}));
  ASSERT_TRUE(digests->set("journal 3-4", {a}));
  EXPECT_EQ(digests->under("journal 1-2"), (std::vector<std::string>{b, c}));
  ASSERT_TRUE(digests->set("journal 1-2", {c}));
  EXPECT_EQ(digests->under("journal 1-2"), std::vector<std::string>{c});
  EXPECT_FALSE(digests->has(c)) << "a named digest is not one kept alone";
  digests->clear("journal 1-2");
  EXPECT_TRUE(digests->under("journal 1-2").empty());
  EXPECT_EQ(digests->under("journal 3-4"), std::vector<std::string>{a});
  EXPECT_TRUE(digests->has(a));
  EXPECT_TRUE(digests->under("never set").empty());
  EXPECT_FALSE(digests->set("journal 1-2", {a + " " + b})) << "a digest that would read back as two";
  EXPECT_TRUE(digests->under("journal 1-2").empty());
}

// The digests' key is written and believed only while its security lets
// no one but Administrators and SYSTEM change it (Wine keeps no list on a
// key it would enforce, so the decision is a table of descriptors).
TEST(MachineDigests, OnlyAKeyNoOneElseMayChangeIsWrittenOrBelieved) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"O:BAG:SYD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KR;;;BU)", true},  // as the program makes it
      {L"O:SYG:SYD:P(A;OICI;KA;;;SY)", true},
      {L"O:BAG:SYD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KA;;;WD)", false},  // everyone may change it
      {L"O:BAG:SYD:P(A;OICI;KA;;;BA)(A;OICI;0x2;;;BU)", false},                 // users may set values
      {L"O:BUG:SYD:P(A;OICI;KA;;;BA)", false},                                  // owned by the users
  };
  for (const auto& [sddl, sound] : cases) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        << to_utf8(sddl);
    EXPECT_EQ(key_descriptor_is_admin_only(sd), sound) << to_utf8(sddl);
    ::LocalFree(sd);
  }
}

}  // namespace
}  // namespace marsolin::platform
