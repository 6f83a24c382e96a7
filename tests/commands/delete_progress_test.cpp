// "junk-clean:delete-progress": the throttle and the payload.
#include <gtest/gtest.h>

#include "ipc/app_handle.h"
#include "commands/delete_progress.h"
#include "recording_app.h"

namespace marsolin::commands {
namespace {

using Clock = std::chrono::steady_clock;

TEST(DeleteProgress, FirstEvery500thLastAndAfterQuietSpells) {
  testing::RecordingApp app;
  auto t = Clock::time_point{};
  JunkCleanReporter reporter(app, 1200, [&t] { return t; });
  reporter.report_start(1200);
  cleaner::EnhancedDeleteSummary running;
  for (std::uint64_t p = 1; p <= 1200; ++p) {
    t += std::chrono::milliseconds(p == 700 ? 600 : 0);  // one quiet spell before path 700
    running.success_count = p;
    reporter.report_step(p, running);
  }
  std::vector<std::uint64_t> processed;
  for (const auto& [name, payload] : app.events()) {
    EXPECT_EQ(name, "junk-clean:delete-progress");
    EXPECT_EQ(payload["phase"], "cleaning");
    EXPECT_EQ(payload["total_count"], 1200);
    processed.push_back(payload["processed_count"]);
  }
  EXPECT_EQ(processed, (std::vector<std::uint64_t>{0, 1, 501, 700, 1001, 1200}));
  auto last = app.events().back().second;
  EXPECT_EQ(last["success_count"], 1200);
  EXPECT_EQ(last["elapsed_ms"], 600);
}

TEST(DeleteProgress, PayloadFieldsInOrder) {
  Json j = DeleteProgress{"preparing", 0, 3, 0, 0, 0, 0, 0};
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"phase", "processed_count", "total_count", "success_count", "failed_count",
                                            "reboot_pending_count", "freed_physical_size", "elapsed_ms"}));
}

class ThrowingApp final : public ipc::AppHandle {
 public:
  void emit(std::string_view, const Json&) override { throw std::runtime_error("page gone"); }
};

TEST(DeleteProgress, ASendFailureNeverStopsTheDeletion) {
  ThrowingApp app;
  EXPECT_NO_THROW(emit_delete_progress(app, DeleteProgress{"cleaning", 1, 1, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace marsolin::commands
