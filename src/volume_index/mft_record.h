#pragma once
// One master-file-table record turned into the volume index's record: its
// chosen name and parent, the size of its unnamed $DATA and its last write.
// Extension records (a file's attributes spilled into other records) are
// merged into their base record by the reader. A record's own number
// (header 0x2C) must match its slot. No OS headers here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

inline constexpr std::uint8_t k_dos_namespace = 2;

// What an extension record adds to its base.
struct MftExtension {
  std::uint64_t base_record = 0;
  bool has_size = false;
  std::uint64_t data_size = 0;
  std::string file_name;  // empty when it holds no name
  std::uint64_t parent_record = 0;
  std::uint8_t name_space = 0;
};

// A record whose pieces are parsed from one slot.
struct ParsedSlot {
  // record: complete in its slot. held: a base record whose attributes
  // continue in extension records (it has an attribute list, or its names
  // lie elsewhere); it is complete only once the whole table is read.
  // unplaceable: its name cannot be part of a path.
  enum class Kind { none, record, held, extension, unplaceable };
  Kind kind = Kind::none;
  MftRecord record;             // record, held, unplaceable
  MftExtension extension;       // extension
  std::uint8_t name_space = 0;  // of the record's chosen name
};

// A name that cannot be one component of a path: it holds "\", "/", ":" or
// NUL, or it is "." or "..". Such a record is left out, and with it whatever
// lies below it.
bool is_unplaceable_name(std::string_view name);

// Parses one slot whose update sequence is already repaired: nothing for a
// record not in use, damaged, a reparse point, or without any name.
std::optional<MftRecord> parse_mft_record(std::span<const std::uint8_t> record, std::uint64_t record_number);

// The slot filter and the parser together, as the reader runs them on every
// slot: passes over slots below 26, without "FILE", not in use, or with a
// torn update sequence (repaired in place otherwise).
ParsedSlot parse_record_slot(std::span<std::uint8_t> slot, std::uint64_t record_number);

// Completes held base records from their extension records: the size of an
// unnamed $DATA kept there, and a long name where the base has only a DOS
// name or none (across records the long name wins as it does inside one).
// `held` is in increasing record number with the name space of each name.
void merge_extensions(std::vector<ParsedSlot>& held, std::vector<MftExtension>& extensions);

// UTF-16LE to UTF-8, an unpaired surrogate becoming U+FFFD.
std::string utf16le_to_utf8(const std::uint8_t* units, std::size_t count);

}  // namespace marsolin::scanner::mft
