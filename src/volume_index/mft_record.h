#pragma once
// One master-file-table record turned into the volume index's record: its
// chosen name and parent, the size of its unnamed $DATA and its last write.
// Extension records (a file's attributes spilled into other records) are
// merged into their base record by the reader. No OS headers here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace marsolin::scanner::mft {

inline constexpr std::uint64_t k_root_record = 5;
// Records below this number belong to the file system itself.
inline constexpr std::uint64_t k_first_user_record = 26;

struct MftRecord {
  std::string file_name;  // never empty in a record handed out
  std::uint64_t record_number = 0;
  std::uint64_t parent_record = 0;
  std::uint64_t data_size = 0;      // 0 for directories and when !has_size
  std::uint64_t modified_secs = 0;  // Unix seconds; 0 before 1970
  bool is_directory = false;
  bool has_size = false;
};

// What an extension record adds to its base.
struct MftExtension {
  std::uint64_t base_record = 0;
  bool has_size = false;
  std::uint64_t data_size = 0;
  std::string file_name;  // empty when it holds no name
  std::uint64_t parent_record = 0;
};

// A record whose pieces are parsed from one slot.
struct ParsedSlot {
  enum class Kind { none, record, nameless, extension };
  Kind kind = Kind::none;
  MftRecord record;        // record, nameless (an in-use base whose names lie elsewhere)
  MftExtension extension;  // extension
};

// Parses one slot whose update sequence is already repaired: nothing for a
// record not in use, damaged, a reparse point, or without any name.
std::optional<MftRecord> parse_mft_record(std::span<const std::uint8_t> record, std::uint64_t record_number);

// The slot filter and the parser together, as the reader runs them on every
// slot: passes over slots below 26, without "FILE", not in use, or with a
// torn update sequence (repaired in place otherwise).
ParsedSlot parse_record_slot(std::span<std::uint8_t> slot, std::uint64_t record_number);

// Gives every base record what its extension records hold: the size of an
// unnamed $DATA kept there, and a name when the base has none. `records`
// and `nameless` are in increasing record number; the result is too.
void merge_extensions(std::vector<MftRecord>& records, std::vector<MftRecord>& nameless,
                      std::vector<MftExtension>& extensions);

// UTF-16LE to UTF-8, an unpaired surrogate becoming U+FFFD.
std::string utf16le_to_utf8(const std::uint8_t* units, std::size_t count);

}  // namespace marsolin::scanner::mft
