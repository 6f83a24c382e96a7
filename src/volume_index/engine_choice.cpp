#include "volume_index/engine_choice.h"

#include "platform/system_facts.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::scanner::mft {
namespace {

class SystemVolumeFacts final : public VolumeFacts {
 public:
  bool elevated() const override { return platform::real_system_facts().is_elevated(); }
  std::optional<std::string> file_system(char drive_letter) const override { return volume_file_system(drive_letter); }
};

}  // namespace

const VolumeFacts& system_volume_facts() {
  static const SystemVolumeFacts facts;
  return facts;
}

bool is_ntfs_name(std::string_view file_system) {
  if (file_system.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = file_system[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "NTFS"[i]) return false;
  }
  return true;
}

VolumeEngineChoice choose_volume_engine(char drive_letter, const VolumeFacts& facts, Elevation elevation) {
  VolumeEngineChoice choice;
  choice.elevated = facts.elevated();
  auto file_system = facts.file_system(drive_letter);
  choice.ntfs = file_system && is_ntfs_name(*file_system);
  bool rights = choice.elevated || elevation == Elevation::LeftToTheRead;
  choice.engine = choice.ntfs && rights ? VolumeEngine::Table : VolumeEngine::Walk;
  return choice;
}

}  // namespace marsolin::scanner::mft
