#pragma once
// How one drive of the deep scan is scanned: one interface, two engines (the
// NTFS table with a top-up walk of known cache folders, and the controlled
// walk), and the choice between them. A table that cannot be read for any
// reason but a cancel falls back to the walk and says why.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/event_sink.h"
#include "scanner/junk/deep_junk_records.h"
#include "volume_index/engine_choice.h"
#include "volume_index/mft_reader.h"

namespace marsolin::scanner::junk {

inline constexpr const char* k_scan_cancelled = "扫描已取消";

struct DriveScanRequest {
  char letter = 'C';
  EventSink* app = nullptr;
  std::chrono::steady_clock::time_point scan_start = std::chrono::steady_clock::now();
  // What the walk records (the table sets its own).
  std::string file_system;
  std::optional<std::string> warning;
};

class DeepJunkDriveEngine {
 public:
  virtual ~DeepJunkDriveEngine() = default;
  [[nodiscard]] virtual Result<DriveScan> scan_drive(const DriveScanRequest& request) = 0;
};

DeepJunkDriveEngine& table_deep_junk_engine();
DeepJunkDriveEngine& walk_deep_junk_engine();

// The two engines and what the choice between them reads; tests replace any of it.
struct DriveEngineSetup {
  DeepJunkDriveEngine* table = nullptr;
  DeepJunkDriveEngine* walk = nullptr;
  const mft::VolumeFacts* facts = nullptr;
};
DriveEngineSetup default_drive_engine_setup();

// The drive's output: its scan, or an error text ("扫描已取消").
Result<DriveScan> scan_drive_deep_junk(char letter, EventSink* app, std::chrono::steady_clock::time_point scan_start,
                                       const DriveEngineSetup& setup = default_drive_engine_setup());

// Reads a drive's table, calling `step` every 100,000 record slots and
// handing each record to `visit` as it is parsed; the real one opens the
// volume and reads it raw, tests give records of their own.
using MftSource = std::function<Result<mft::MftReadStats>(char letter, const mft::ProgressStep& step,
                                                          const mft::RecordVisitor& visit)>;
MftSource volume_mft_source();

// The table engine's work for one drive: the table streamed (folders and a
// compact form of each file kept), the classifier over every file once the
// folders are known, then the top-up walk of known cache folders.
[[nodiscard]] Result<DriveScan> scan_drive_deep_junk_mft(const DriveScanRequest& request, const MftSource& source);

}  // namespace marsolin::scanner::junk
