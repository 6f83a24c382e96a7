// "junk-clean:delete-progress": the throttle and the payload.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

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

// Every send fails, by an exception of the standard's or of no known type.
class ThrowingApp final : public ipc::AppHandle {
 public:
  std::vector<std::uint64_t> tried;
  void emit(std::string_view, const Json& payload) override {
    tried.push_back(payload["processed_count"]);
    if (tried.size() % 2) throw std::runtime_error("page gone");
    throw 7;
  }
};

TEST(DeleteProgress, ASendFailureNeverStopsTheDeletion) {
  ThrowingApp app;
  JunkCleanReporter reporter(app, 1200, [] { return Clock::time_point{}; });
  EXPECT_NO_THROW({
    reporter.report_start(1200);
    cleaner::EnhancedDeleteSummary running;
    for (std::uint64_t p = 1; p <= 1200; ++p) reporter.report_step(p, running);
  });
  // Each event after a failed one is still sent.
  EXPECT_EQ(app.tried, (std::vector<std::uint64_t>{0, 1, 501, 1001, 1200}));
}

}  // namespace
}  // namespace marsolin::commands
