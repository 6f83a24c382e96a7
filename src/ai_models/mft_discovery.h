#pragma once
// The deep pass: model files anywhere on the NTFS drives, found through each
// volume's master file table (one thread per drive), labelled by markers in
// their paths and grouped by label.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ai_models/model_records.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::ai_models {

struct CoveredRoot {
  std::string source_name;
  std::filesystem::path path;
};

struct MftDiscoveryResult {
  std::vector<AiModelSource> sources;
  std::vector<std::string> warnings;
  std::vector<PhaseDuration> phase_durations;
};

struct LabelledModel {
  std::string label;
  AiModelFile model;
};

struct ModelCandidate {
  std::string path;  // UTF-8, "F:\dir\name"
  std::uint64_t minimum = 0;
};

using VolumeOpener = std::function<Result<scanner::mft::NtfsVolume>(char letter)>;

// Letters A to Z whose root can be queried (no system dialog for an empty drive).
std::vector<char> existing_drive_letters();

// `drives`: the letters to consider (only the NTFS ones are read).
MftDiscoveryResult discover_models_mft(const std::vector<CoveredRoot>& covered, Clock::time_point scan_start,
                                       EventSink& sink, const std::vector<char>& drives,
                                       const VolumeOpener& open_volume = nullptr);

// One drive's four stages; its timings are appended to `phases`.
Result<std::vector<LabelledModel>> scan_drive_models_mft(char letter, const std::vector<std::string>& covered_keys,
                                                         Clock::time_point scan_start, EventSink& sink,
                                                         std::vector<PhaseDuration>& phases,
                                                         const VolumeOpener& open_volume = nullptr);

// Kept when the file system reads a regular file of at least the minimum.
std::optional<LabelledModel> check_model_candidate(const ModelCandidate& candidate);

}  // namespace marsolin::ai_models
