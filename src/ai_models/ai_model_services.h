#pragma once
// What the model scan reads of the machine besides files and environment
// variables; an empty part is the real one. Tests replace parts.
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "ai_models/detectors.h"
#include "core/result.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::ai_models {

struct AiModelServices {
  // The user's profile folder (platform::profile_folder(), never USERPROFILE).
  std::function<std::optional<std::filesystem::path>()> profile_folder;
  // The drive letters whose root exists, A to Z.
  std::function<std::vector<char>()> drive_letters;
  LinkTargetReader read_link_target;
  // The detectors of the configuration stage, in table order.
  std::vector<ModelSourceDetector> detectors;
  // Opens a drive's volume for its table.
  std::function<Result<scanner::mft::NtfsVolume>(char letter)> open_volume;
};

}  // namespace marsolin::ai_models
