#pragma once
// The deep junk scan: every fixed drive at once, the recycle bin measured
// beside them, merged into the eighteen categories.
#include <functional>
#include <thread>

#include "core/result.h"
#include "core/event_sink.h"
#include "platform/volumes.h"
#include "scanner/junk/deep_junk_drive.h"
#include "scanner/junk/deep_junk_records.h"

namespace marsolin::scanner::junk {

// What the scan depends on; tests replace any of it.
struct DeepScanSetup {
  platform::VolumeProbe* volumes = nullptr;
  DriveEngineSetup engines;
  std::function<void(CategoryResult&)> recycle_bin;  // fills the RecycleBin category
  std::function<bool(char)> root_exists;
  // Starts one scan thread (std::thread when empty); throws when it cannot.
  std::function<std::thread(std::function<void()>)> start_thread;
};
DeepScanSetup default_deep_scan_setup();

// Letters whose root is a fixed drive that exists, A to Z; a drive that is
// not ready raises no system dialog.
std::vector<char> list_fixed_drives(std::uint32_t mask, const DeepScanSetup& setup);

// Runs on a blocking worker. Returns the result with an empty scan id, or
// an error text; a drive or recycle-bin thread that fails throws.
Result<DeepJunkScanResult> run_deep_junk_scan(EventSink* app, const DeepScanSetup& setup = default_deep_scan_setup());

}  // namespace marsolin::scanner::junk
