#pragma once
// What a move keeps of each file and folder besides its bytes: the
// attributes a user or the shell set (a folder's read-only and system bits
// make its desktop.ini count) and its creation and last-write times.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::platform {

// Read-only, hidden, system, archive and not-content-indexed.
inline constexpr std::uint32_t k_kept_attributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x2000;

struct KeptFacts {
  std::uint32_t attributes = 0;     // the kept bits only
  std::uint64_t creation_time = 0;  // FILETIME ticks
  std::uint64_t last_write_time = 0;

  bool operator==(const KeptFacts&) const = default;
};

// Of the entry itself (a link is not followed).
Result<KeptFacts> read_kept_facts(const std::filesystem::path& path);

// Gives the entry these attributes and times in one step, so a read-only
// bit never stands in the way of the times.
Result<void> apply_kept_facts(const std::filesystem::path& path, const KeptFacts& facts);

// How closely a volume keeps these: the steps of its creation and write
// times (FILETIME ticks) and which of the kept attributes it holds.
struct Keeping {
  std::uint64_t creation_step = 1;
  std::uint64_t write_step = 1;
  std::uint32_t attributes = k_kept_attributes;
};
// By the volume's file-system name (GetVolumeInformation's answer): the FAT
// ones keep write times to 2 s and creation times to 10 ms, exFAT both to
// 10 ms, and neither the not-content-indexed bit; anything else is taken to
// keep all exactly.
Keeping keeping_of(std::string_view file_system);

// What differs between what an entry should be and what it is on a volume
// keeping so much, in words ("属性", "创建时间", "修改时间" joined by "、");
// none when they agree. Times agree within the volume's step; attributes
// must be the same (one the volume cannot hold is refused before a copy).
std::optional<std::string> kept_facts_differ(const KeptFacts& wanted, const KeptFacts& found,
                                             const Keeping& keeping = {});

}  // namespace marsolin::platform
