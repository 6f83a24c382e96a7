#pragma once
// The large-file scan: the N largest files of one drive, from the NTFS table
// when the process is elevated and the drive is NTFS, from a directory walk
// otherwise and whenever the table fails or finds nothing. One engine
// interface, two engines, one chooser.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/event_sink.h"
#include "volume_index/engine_choice.h"

namespace marsolin::scanner::big_files {

struct LargeFileEntry {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // Unix seconds; 0 before 1970
  std::uint8_t risk_level = 4;
  std::string source_label;
};
void to_json(Json& j, const LargeFileEntry& e);

struct LargeFileScanProgress {
  std::string current_path;
  std::uint64_t scanned_count = 0;
  std::uint64_t found_count = 0;
  std::string backend;
  std::string stage;
  std::string message;
  std::uint64_t elapsed_ms = 0;
  std::string detail;
};
void to_json(Json& j, const LargeFileScanProgress& p);

inline constexpr const char* k_progress_event = "large-file-scan:progress";
inline constexpr const char* k_cancelled_event = "large-file-scan:cancelled";
inline constexpr const char* k_cancelled_text = "扫描已取消";

// Set by `cancel_large_file_scan`, cleared when a scan starts.
std::atomic<bool>& large_file_cancel_flag();
void cancel_large_file_scan();

// Sends one notice; nothing without a handle, and a failed send is ignored.
void emit_large_file_event(EventSink* app, const LargeFileScanProgress& progress);
void emit_large_file_cancelled(EventSink* app);

// ---- engines ---------------------------------------------------------------

enum class LargeFileEngineKind { Mft, Walk };

struct LargeFileRequest {
  std::size_t top_n = 100;  // already clamped to 10..500
  char drive_letter = 'C';
  EventSink* app = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

struct LargeFileOutcome {
  std::vector<LargeFileEntry> entries;  // largest first
  bool cancelled = false;               // the walk's partial answer after a cancel
};

class LargeFileEngine {
 public:
  virtual ~LargeFileEngine() = default;
  virtual LargeFileEngineKind kind() const = 0;
  // The table answers a cancel with the error "扫描已取消"; the walk with
  // what it kept so far and `cancelled` set.
  [[nodiscard]] virtual Result<LargeFileOutcome> find_largest(const LargeFileRequest& request) = 0;
};

LargeFileEngine& table_large_file_engine();
LargeFileEngine& walk_large_file_engine();

// The two engines and what the choice between them reads; tests replace any of it.
struct LargeFileEngineSetup {
  LargeFileEngine* table = nullptr;
  LargeFileEngine* walk = nullptr;
  const mft::VolumeFacts* facts = nullptr;
};
LargeFileEngineSetup default_large_file_engine_setup();

// The blocking worker: chooses the engine, falls back to the walk, reports
// the stages and the cancel.
[[nodiscard]] Result<std::vector<LargeFileEntry>> scan_big_files(
    std::size_t top_n, char drive_letter, EventSink* app,
    const LargeFileEngineSetup& setup = default_large_file_engine_setup());

// Whether "<letter>:\" exists.
bool drive_root_exists(char drive_letter);

// The walk engine over any folder (the drive root in the scan).
LargeFileOutcome walk_largest_files(const std::string& root, char drive_letter, std::size_t top_n, EventSink* app,
                                    const std::atomic<bool>& cancel);

}  // namespace marsolin::scanner::big_files
