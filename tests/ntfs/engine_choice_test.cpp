// The one table-or-walk chooser: which engine answers for every mix of
// elevation, file system and table outcome, and which notices it gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/string_bounds.h"
#include "volume_index/engine_choice.h"

namespace marsolin::scanner::mft {
namespace {

enum class Table { Answers, Fails, Cancelled, Empty };

struct Case {
  const char* what;
  bool elevated;
  std::optional<std::string> file_system;
  Table table;
  Elevation elevation = Elevation::Required;
  bool empty_falls_back = true;
  // Expected:
  VolumeEngine engine = VolumeEngine::Walk;
  std::string answer;            // "T", "W", or the error passed up
  std::vector<std::string> log;  // the notices and runs, in order
};

TEST(EngineChooser, TableOnlyWhenElevatedOnNtfsAndTheWalkWheneverTheTableGivesNothing) {
  using E = VolumeEngine;
  const Elevation req = Elevation::Required, read = Elevation::LeftToTheRead;
  const std::vector<Case> cases = {
      {"elevated NTFS, table answers",
       true,
       "NTFS",
       Table::Answers,
       req,
       true,
       E::Table,
       "T",
       {"choice elevated ntfs table", "table"}},
      {"file-system name in any case",
       true,
       "ntfs",
       Table::Answers,
       req,
       true,
       E::Table,
       "T",
       {"choice elevated ntfs table", "table"}},
      {"not elevated", false, "NTFS", Table::Answers, req, true, E::Walk, "W", {"choice - ntfs walk", "walk chosen"}},
      {"FAT32", true, "FAT32", Table::Answers, req, true, E::Walk, "W", {"choice elevated - walk", "walk chosen"}},
      {"exFAT, not elevated",
       false,
       "exFAT",
       Table::Answers,
       req,
       true,
       E::Walk,
       "W",
       {"choice - - walk", "walk chosen"}},
      {"a name that only starts NTFS",
       true,
       "NTFS5",
       Table::Answers,
       req,
       true,
       E::Walk,
       "W",
       {"choice elevated - walk", "walk chosen"}},
      {"volume cannot be asked",
       true,
       std::nullopt,
       Table::Answers,
       req,
       true,
       E::Walk,
       "W",
       {"choice elevated - walk", "walk chosen"}},
      {"table fails",
       true,
       "NTFS",
       Table::Fails,
       req,
       true,
       E::Walk,
       "W",
       {"choice elevated ntfs table", "table", "walk after: 打开 NTFS 卷失败: x"}},
      {"table empty",
       true,
       "NTFS",
       Table::Empty,
       req,
       true,
       E::Walk,
       "W",
       {"choice elevated ntfs table", "table", "walk after nothing found"}},
      {"table empty, kept where the scan says so",
       true,
       "NTFS",
       Table::Empty,
       req,
       false,
       E::Table,
       "",
       {"choice elevated ntfs table", "table"}},
      {"table cancelled: no walk",
       true,
       "NTFS",
       Table::Cancelled,
       req,
       true,
       E::Table,
       "扫描已取消",
       {"choice elevated ntfs table", "table"}},
      {"rights left to the read: tried unelevated",
       false,
       "NTFS",
       Table::Fails,
       read,
       true,
       E::Walk,
       "W",
       {"choice - ntfs table", "table", "walk after: 打开 NTFS 卷失败: x"}},
      {"rights left to the read: not NTFS",
       false,
       "FAT32",
       Table::Answers,
       read,
       true,
       E::Walk,
       "W",
       {"choice - - walk", "walk chosen"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    TableOrWalk<std::string> scan{
        .table = [&]() -> Result<std::string> {
          log.push_back("table");
          switch (c.table) {
            case Table::Answers: return std::string("T");
            case Table::Fails: return err("打开 NTFS 卷失败: x");
            case Table::Cancelled: return err("扫描已取消");
            case Table::Empty: break;
          }
          return std::string();
        },
        .walk = [&](const WalkReason& why) -> Result<std::string> {
          // GCC 12 reports a false bound in the inlined copies of these short strings.
          MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
          switch (why.cause) {
            case WalkCause::Chosen: log.push_back("walk chosen"); break;
            case WalkCause::TableFailed: log.push_back("walk after: " + why.table_error); break;
            case WalkCause::TableEmpty: log.push_back("walk after nothing found"); break;
          }
          MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
          return std::string("W");
        },
        .found_nothing = c.empty_falls_back
                             ? std::function<bool(const std::string&)>([](const std::string& s) { return s.empty(); })
                             : nullptr,
        .ends_scan = [](const std::string& e) { return e == "扫描已取消"; },
        .on_choice =
            [&](const VolumeEngineChoice& choice) {
              log.push_back(std::string("choice ") + (choice.elevated ? "elevated" : "-") + " " +
                            (choice.ntfs ? "ntfs" : "-") + " " + (choice.table() ? "table" : "walk"));
            },
    };
    FixedVolumeFacts facts(c.elevated, c.file_system);
    auto run = run_table_or_walk(choose_volume_engine('C', facts, c.elevation), scan);
    EXPECT_EQ(run.engine, c.engine) << c.what;
    EXPECT_EQ(run.answer ? *run.answer : run.answer.error(), c.answer) << c.what;
    EXPECT_EQ(run.ended_by_table(), c.table == Table::Cancelled) << c.what;
    EXPECT_EQ(log, c.log) << c.what;
  }
}

TEST(EngineChooser, TheDriveLetterReachesTheFacts) {
  class PerDrive final : public VolumeFacts {
   public:
    bool elevated() const override { return true; }
    std::optional<std::string> file_system(char l) const override {
      if (l == 'D') return "NTFS";
      return "FAT32";
    }
  } facts;
  EXPECT_TRUE(choose_volume_engine('D', facts).table());
  EXPECT_FALSE(choose_volume_engine('E', facts).table());
}

}  // namespace
}  // namespace marsolin::scanner::mft
