#pragma once
// How a whole drive is measured: one interface, two engines (the NTFS table
// and the walk), and the choice between them. The table is tried only in an
// elevated process on an NTFS drive; whenever it fails, the drive is walked.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/result.h"
#include "scanner/hotspot/folder_totals.h"
#include "scanner/hotspot/hotspot_progress.h"
#include "volume_index/engine_choice.h"

namespace marsolin::scanner::hotspot {

enum class HotspotEngine { Mft, Walk };

struct DriveMeasureRequest {
  char drive_letter = 'C';
  std::string root;             // "C:\"
  std::uint8_t walk_depth = 6;  // listing depth of the walk
  const std::atomic<bool>* cancel = nullptr;
  const HotspotProgressContext* progress = nullptr;
};

class FolderSizeEngine {
 public:
  virtual ~FolderSizeEngine() = default;
  virtual HotspotEngine kind() const = 0;
  // Folder path to totals for the drive, its root included.
  [[nodiscard]] virtual Result<FolderSizeMap> measure_drive(const DriveMeasureRequest& request) = 0;
};

FolderSizeEngine& table_folder_size_engine();
FolderSizeEngine& walk_folder_size_engine();

// The two engines and what the choice between them reads; tests replace any of it.
struct HotspotEngineSetup {
  FolderSizeEngine* table = nullptr;
  FolderSizeEngine* walk = nullptr;
  const mft::VolumeFacts* facts = nullptr;
};
HotspotEngineSetup default_hotspot_engine_setup();

// Decides, and logs the decision once: the table only when elevated on NTFS.
mft::VolumeEngineChoice hotspot_engine_choice(char drive_letter,
                                              const HotspotEngineSetup& setup = default_hotspot_engine_setup());

struct EngineChoice {
  FolderSizeMap map;
  HotspotEngine engine = HotspotEngine::Walk;
};

// Never fails: a table that cannot be read is replaced by the walk.
EngineChoice select_hotspot_engine(const DriveMeasureRequest& request, const mft::VolumeEngineChoice& choice,
                                   const HotspotEngineSetup& setup = default_hotspot_engine_setup());
// The same, deciding first.
EngineChoice select_hotspot_engine(const DriveMeasureRequest& request,
                                   const HotspotEngineSetup& setup = default_hotspot_engine_setup());

}  // namespace marsolin::scanner::hotspot
