#include "volume_index/mft_record.h"

#include <algorithm>

#include "core/utf8.h"
#include "volume_index/le_bytes.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::scanner::mft {
namespace {

constexpr std::uint64_t k_epoch_diff_secs = 11'644'473'600ull;
constexpr std::uint32_t k_reparse_point = 0x400;

struct Walk {
  bool dropped = false;
  std::size_t name_at = 0;  // offset of the chosen name's value, 0 for none
  std::uint8_t name_length = 0;
  std::uint8_t name_space = 0;
  std::uint64_t parent = 0;
  bool has_size = false;
  std::uint64_t data_size = 0;
  std::uint64_t modified = 0;
  std::uint32_t attributes = 0;
  bool attribute_list = false;
};

Walk walk_attributes(std::span<const std::uint8_t> rec) {
  Walk w;
  const std::size_t n = rec.size();
  const std::uint8_t* r = rec.data();
  std::size_t o = le16(r + 0x14);
  while (true) {
    if (o + 16 > n) break;
    std::uint32_t type = le32(r + o);
    if (type == k_attr_end) break;
    std::uint32_t length = le32(r + o + 4);
    if (length == 0 || o + length > n) {
      w.dropped = true;
      return w;
    }
    const std::uint8_t* a = r + o;
    if (type == k_attr_standard_information) {
      if (o + 0x16 <= n) {
        std::size_t v = le16(a + 0x14);
        if (o + v + 36 <= n) {
          std::uint64_t secs = le64(a + v + 8) / 10'000'000;
          w.modified = secs < k_epoch_diff_secs ? 0 : secs - k_epoch_diff_secs;
          w.attributes = le32(a + v + 0x20);
        }
      }
    } else if (type == k_attr_file_name) {
      if (o + 0x16 <= n) {
        std::size_t c = o + le16(a + 0x14);
        if (c + 8 <= n && c + 0x41 < n) {
          std::uint8_t k = r[c + 0x40];
          if (k >= 1 && c + 0x42 + 2 * std::size_t{k} <= n) {
            std::uint8_t ns = r[c + 0x41];
            if (w.name_at == 0 || (w.name_space == k_dos_namespace && ns != k_dos_namespace)) {
              w.name_at = c + 0x42;
              w.name_length = k;
              w.name_space = ns;
              w.parent = le64(r + c) & k_reference_mask;
            }
          }
        }
      }
    } else if (type == k_attr_attribute_list) {
      w.attribute_list = true;
    } else if (type == k_attr_data) {
      if (o + 9 >= n) {
        w.dropped = true;
        return w;
      }
      if (a[9] == 0 && !w.has_size && o + 8 < n) {
        if (a[8] != 0) {
          // Only the piece that starts the stream (lowest VCN 0) carries its size.
          if (o + 0x38 <= n && le64(a + 0x10) == 0) {
            w.data_size = le64(a + 0x30);
            w.has_size = true;
          }
        } else if (o + 0x14 <= n) {
          w.data_size = le32(a + 0x10);
          w.has_size = true;
        }
      }
    }
    o += length;
  }
  return w;
}

}  // namespace

namespace {

// Every unit yields at most three bytes (a pair of units four).
char* put_utf16le(char* at, const std::uint8_t* units, std::size_t count) {
  auto unit_at = [units](std::size_t i) { return static_cast<std::uint32_t>(le16(units + 2 * i)); };
  for (std::size_t i = 0, n = 1; i < count; i += n) {
    std::uint32_t u = unit_at(i);
    if (u < 0x80) {
      *at++ = static_cast<char>(u);
      n = 1;
      continue;
    }
    at = encode_utf8(at, decode_utf16_at(unit_at, count, i, n));
  }
  return at;
}

}  // namespace

std::string utf16le_to_utf8(const std::uint8_t* units, std::size_t count) {
  // A record's name has at most 255 units: converted on the stack, so the
  // string is allocated once (or not at all when it is short).
  constexpr std::size_t k_stack_units = 255;
  if (count <= k_stack_units) {
    char text[k_stack_units * 3];
    return std::string(text, put_utf16le(text, units, count));
  }
  std::string out(count * 3, '\0');
  out.resize(static_cast<std::size_t>(put_utf16le(out.data(), units, count) - out.data()));
  return out;
}

namespace {

ParsedSlot parse_slot(std::span<const std::uint8_t> rec, std::uint64_t number) {
  ParsedSlot out;
  const std::size_t n = rec.size();
  if (n < 24) return out;
  std::uint16_t flags = le16(rec.data() + 0x16);
  if ((flags & 1) == 0) return out;
  Walk w = walk_attributes(rec);
  if (w.dropped) return out;
  bool is_directory = (flags & 2) != 0;
  std::uint64_t base = n >= 0x28 ? le64(rec.data() + 0x20) & k_reference_mask : 0;
  std::string name = w.name_at ? utf16le_to_utf8(rec.data() + w.name_at, w.name_length) : std::string();
  if (base != 0 && base != number) {
    out.kind = ParsedSlot::Kind::extension;
    out.extension = {base, w.has_size, w.data_size, std::move(name), w.parent, w.name_space};
    return out;
  }
  if (w.attributes & k_reparse_point) return out;
  out.record.file_name = std::move(name);
  out.record.record_number = number;
  out.record.parent_record = w.parent;
  out.record.has_size = w.has_size;
  out.record.data_size = (w.has_size && !is_directory) ? w.data_size : 0;
  out.record.modified_secs = w.modified;
  out.record.is_directory = is_directory;
  out.name_space = w.name_space;
  if (w.attribute_list || out.record.file_name.empty()) {
    out.kind = ParsedSlot::Kind::held;
  } else if (is_unplaceable_name(out.record.file_name)) {
    out.kind = ParsedSlot::Kind::unplaceable;
  } else {
    out.kind = ParsedSlot::Kind::record;
  }
  return out;
}

}  // namespace

std::optional<MftRecord> parse_mft_record(std::span<const std::uint8_t> record, std::uint64_t record_number) {
  ParsedSlot slot = parse_slot(record, record_number);
  bool named =
      slot.kind == ParsedSlot::Kind::record || (slot.kind == ParsedSlot::Kind::held && !slot.record.file_name.empty() &&
                                                !is_unplaceable_name(slot.record.file_name));
  if (!named) return std::nullopt;
  return std::move(slot.record);
}

bool is_unplaceable_name(std::string_view name) {
  return name == "." || name == ".." || name.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos;
}

namespace {

bool record_number_matches(std::span<const std::uint8_t> slot, std::uint64_t record_number) {
  // Records written since NTFS 3.1 carry their own number at 0x2C, before
  // the update sequence array; older ones have the array there instead.
  if (slot.size() < 0x30 || le16(slot.data() + 0x04) < 0x30) return true;
  return le32(slot.data() + 0x2C) == static_cast<std::uint32_t>(record_number);
}

}  // namespace

ParsedSlot parse_record_slot(std::span<std::uint8_t> slot, std::uint64_t record_number) {
  if (slot.size() < 24 || record_number < k_first_user_record) return {};
  if (le32(slot.data()) != k_file_signature) return {};
  if ((le16(slot.data() + 0x16) & 1) == 0) return {};
  if (!apply_update_sequence(slot)) return {};
  // A record left over from elsewhere (a stale slot, a table read at the
  // wrong place) is not this slot's record.
  if (!record_number_matches(slot, record_number)) return {};
  return parse_slot(slot, record_number);
}

void merge_extensions(std::vector<ParsedSlot>& held, std::vector<MftExtension>& extensions) {
  for (auto& e : extensions) {
    auto it = std::lower_bound(held.begin(), held.end(), e.base_record,
                               [](const ParsedSlot& s, std::uint64_t n) { return s.record.record_number < n; });
    if (it == held.end() || it->record.record_number != e.base_record) continue;
    MftRecord& base = it->record;
    if (e.has_size && !base.has_size) {
      base.has_size = true;
      base.data_size = base.is_directory ? 0 : e.data_size;
    }
    bool better_name = !e.file_name.empty() && (base.file_name.empty() ||
                                                (it->name_space == k_dos_namespace && e.name_space != k_dos_namespace));
    if (better_name) {
      base.file_name = std::move(e.file_name);
      base.parent_record = e.parent_record;
      it->name_space = e.name_space;
    }
  }
  for (auto& slot : held) {
    if (slot.record.file_name.empty()) {
      slot.kind = ParsedSlot::Kind::none;
    } else if (is_unplaceable_name(slot.record.file_name)) {
      slot.kind = ParsedSlot::Kind::unplaceable;
    } else {
      slot.kind = ParsedSlot::Kind::record;
    }
  }
}

}  // namespace marsolin::scanner::mft
