#pragma once
// What a move keeps of each file and folder besides its bytes: the
// attributes a user or the shell set (a folder's read-only and system bits
// make its desktop.ini count) and its creation and last-write times.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// What differs between what an entry should be and what it is, in words
// ("属性", "创建时间", "修改时间" joined by "、"); none when they agree.
std::optional<std::string> kept_facts_differ(const KeptFacts& wanted, const KeptFacts& found);

}  // namespace marsolin::platform
