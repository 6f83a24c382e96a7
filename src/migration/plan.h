#pragma once
// Which well-known and custom folders exist, how large each is, where on
// another drive it would go and what stops it from moving now. Changes
// nothing on disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "disk_health/drive_info.h"
#include "platform/volumes.h"

namespace marsolin::migration {

struct MigrationCandidate {
  std::string name;
  std::string source;
  std::uint64_t size = 0;
  bool can_migrate = false;
  std::optional<std::string> blocked_reason;
  std::vector<std::string> blocking_processes;
  std::string target;
};

struct MigrationPlan {
  std::vector<MigrationCandidate> candidates;  // largest first
  std::optional<std::string> target_drive;     // "D:"
  std::uint64_t target_free = 0;
};
Json plan_json(const MigrationPlan& plan);

struct TargetDrive {
  std::string letter;  // "D:"
  std::uint64_t free = 0;
};
// The fixed drive other than the system drive with the most free space;
// the highest letter among equals; none when the list failed or is empty.
std::optional<TargetDrive> choose_target_drive(const Result<std::vector<disk_health::LocalDrive>>& drives);

// size × 1.1 with the remainder dropped, held at the largest value.
std::uint64_t required_space(std::uint64_t size);

struct PlanServices {
  std::filesystem::path data_dir;            // where the custom folders live
  platform::VolumeProbe* volumes = nullptr;  // none: the real ones
};

MigrationPlan plan_from(std::optional<TargetDrive> drive, const PlanServices& services);
Result<MigrationPlan> build_migration_plan(const PlanServices& services);

}  // namespace marsolin::migration
