// Where the startup records live: beside the program, or, elevated, a
// machine-wide change's in the admin-only home while a per-user Run value's
// stays beside the program, home or no home; the records an earlier run
// left beside the program stay listed and kept where they are.
#include <gtest/gtest.h>

#include "platform/admin_home.h"
#include "platform/files.h"
#include "scanner/registry/startup_records.h"
#include "support/scratch.h"
#include "support/test_admin_home.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& file) {
  auto text = platform::read_file(file);
  return text ? *text : std::string("(none)");
}

const std::string k_run = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";

TEST(StartupRecordsHome, NewRecordsGoHomeAndEarlierOnesStayListedWhereTheyAre) {
  test_support::ScratchFolder dir(L"startup-records");
  const fs::path exe = dir.path() / L"marsolin.exe";
  const fs::path beside = dir.path() / L"startup-optimizations.json";
  const OptimizationRecord earlier{"1", "old", "service", "Old", "3", 1};
  const OptimizationRecord fresh{"2", "new", "service", "New", "2", 2};
  ASSERT_TRUE(StartupRecords(exe).save({earlier}));
  const std::string beside_before = text_of(beside);

  const test_support::TestAdminHome home(dir.path(), {L"home"});
  StartupRecords records(exe, home.folder());
  const fs::path in_home = dir.path() / L"home" / L"startup-optimizations.json";
  ASSERT_EQ(records.load().value().size(), 1u);

  ASSERT_TRUE(records.save({earlier, fresh}));
  EXPECT_EQ(text_of(beside), beside_before) << "an earlier record stays where it was";
  EXPECT_EQ(text_of(in_home), optimization_records_text({fresh}));
  auto listed = records.load().value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "2");
  EXPECT_EQ(listed[1].id, "1");

  // An earlier record restored leaves its own file.
  ASSERT_TRUE(records.save({fresh}));
  EXPECT_EQ(text_of(beside), "[]");
  EXPECT_EQ(records.load().value().size(), 1u);
}

// Elevated, what a new record drives decides where it is kept: a change of
// the user's own hive beside the program, as an unelevated run keeps it; a
// machine-wide one only in a home that can be trusted, or nowhere.
TEST(StartupRecordsHome, APerUserRecordNeedsNoHome) {
  struct Case {
    const char* what;
    OptimizationRecord record;
    bool per_user;
  };
  const Case cases[] = {
      {"HKCU Run value", {"7-0", "u", "app", "HKCU" + k_run + "u", "C:\\u.exe", 7}, true},
      {"HKCU spelled in lower case", {"7-1", "u", "app", "hkcu" + k_run + "u", "C:\\u.exe", 7}, true},
      {"HKLM Run value", {"7-2", "m", "app", "HKLM" + k_run + "m", "C:\\m.exe", 7}, false},
      {"HKCU named by a service", {"7-3", "s", "service", "HKCU" + k_run + "s", "2", 7}, false},
      {"a service", {"7-4", "s", "service", "SomeService", "2", 7}, false},
      {"a task", {"7-5", "t", "task", "\\SomeTask", "1", 7}, false},
      {"another root", {"7-6", "x", "app", "HKU\\S-1-5-18" + k_run + "x", "C:\\x.exe", 7}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScratchFolder dir(L"startup-records-place");
    const fs::path exe = dir.path() / L"marsolin.exe";
    const fs::path beside = dir.path() / L"startup-optimizations.json";
    const fs::path in_home = dir.path() / L"home" / L"startup-optimizations.json";
    EXPECT_EQ(is_user_record(c.record), c.per_user);

    const test_support::TestAdminHome home(dir.path(), {L"home"});
    StartupRecords trusted(exe, home.folder());
    ASSERT_TRUE(trusted.save({c.record}));
    EXPECT_EQ(text_of(c.per_user ? beside : in_home), optimization_records_text({c.record}));
    EXPECT_FALSE(fs::exists(c.per_user ? in_home : beside));
    ASSERT_TRUE(trusted.save({}));

    // No trusted home: the user's record is kept, listed and forgotten all
    // the same; a machine one is refused and nothing is written.
    fs::remove(beside);
    const std::string home_before = text_of(in_home);
    StartupRecords untrusted(exe, Result<fs::path>(err("不可信")));
    auto held = untrusted.hold();
    ASSERT_TRUE(held) << held.error();
    held->clear();
    auto saved = untrusted.save({c.record});
    if (c.per_user) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(text_of(beside), optimization_records_text({c.record}));
      ASSERT_EQ(untrusted.load().value().size(), 1u);
      auto forgotten = untrusted.forget(c.record.id);
      ASSERT_TRUE(forgotten) << forgotten.error();
      EXPECT_TRUE(forgotten->has_value());
      EXPECT_EQ(text_of(beside), "[]");
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), "无法使用管理员目录: 不可信");
      EXPECT_FALSE(fs::exists(beside));
    }
    EXPECT_EQ(text_of(in_home), home_before);
  }
}

// A home that cannot be trusted takes no machine record, and the earlier
// records beside the program are still listed.
TEST(StartupRecordsHome, AnUntrustedHomeKeepsEarlierRecordsListed) {
  test_support::ScratchFolder dir(L"startup-records-untrusted");
  const fs::path exe = dir.path() / L"marsolin.exe";
  const OptimizationRecord earlier{"1", "old", "service", "Old", "3", 1};
  const OptimizationRecord fresh{"2", "new", "service", "New", "2", 2};
  ASSERT_TRUE(StartupRecords(exe).save({earlier}));
  StartupRecords untrusted(exe, Result<fs::path>(err("不可信")));
  EXPECT_FALSE(untrusted.save({earlier, fresh}));
  ASSERT_EQ(untrusted.load().value().size(), 1u);
  EXPECT_EQ(untrusted.load().value()[0].id, "1");
}

}  // namespace
}  // namespace marsolin::registry
