// Where the startup records live: beside the program, or, elevated, in the
// admin-only home, with the records an earlier run left beside the program
// still listed and kept where they are.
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

TEST(StartupRecordsHome, NewRecordsGoHomeAndEarlierOnesStayListedWhereTheyAre) {
  test_support::ScratchFolder dir(L"startup-records");
  const fs::path exe = dir.path() / L"marsolin.exe";
  const fs::path beside = dir.path() / L"startup-optimizations.json";
  const OptimizationRecord earlier{"1", "old", "service", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Old", "3", 1};
  const OptimizationRecord fresh{"2", "new", "service", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\New", "2", 2};
  ASSERT_TRUE(StartupRecords(exe).save({earlier}));
  const std::string beside_before = text_of(beside);

  const test_support::TestAdminHome home(dir.path(), {L"home"});
  StartupRecords records(exe, home.folder());
  auto path = records.records_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir.path() / L"home" / L"startup-optimizations.json");
  ASSERT_EQ(records.load().value().size(), 1u);

  ASSERT_TRUE(records.save({earlier, fresh}));
  EXPECT_EQ(text_of(beside), beside_before) << "an earlier record stays where it was";
  EXPECT_EQ(text_of(*path), optimization_records_text({fresh}));
  auto listed = records.load().value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "2");
  EXPECT_EQ(listed[1].id, "1");

  // An earlier record restored leaves its own file.
  ASSERT_TRUE(records.save({fresh}));
  EXPECT_EQ(text_of(beside), "[]");
  EXPECT_EQ(records.load().value().size(), 1u);

  // A home that cannot be trusted takes no record, and the earlier ones are still listed.
  ASSERT_TRUE(StartupRecords(exe).save({earlier}));
  StartupRecords untrusted(exe, Result<fs::path>(err("不可信")));
  EXPECT_FALSE(untrusted.save({earlier, fresh}));
  ASSERT_EQ(untrusted.load().value().size(), 1u);
  EXPECT_EQ(untrusted.load().value()[0].id, "1");
}

}  // namespace
}  // namespace marsolin::registry
