#include "platform/links.h"

namespace marsolin::platform {
namespace {

constexpr std::uint32_t k_name_surrogate_bit = 0x20000000;

// Tags whose object holds its own data: the file or folder is what it seems.
constexpr std::uint32_t k_data_tags[] = {
    0xC0000004,  // HSM
    0x80000006,  // HSM2
    0x80000007,  // SIS
    0x80000012,  // DFSR
    0x80000013,  // DEDUP
    0x80000017,  // WOF (compressed system files)
    0x8000001E,  // STORAGE_SYNC
    0x80000021,  // ONEDRIVE
    0x9000001C,  // PROJFS placeholder
};

// Cloud files: 0x9000001A and its sixteen sub-tags 0x9000?01A.
bool is_cloud_tag(std::uint32_t tag) { return (tag & 0xFFFF0FFFu) == 0x9000001Au; }

template <class Char>
bool placeable(std::basic_string_view<Char> name) {
  if (name.empty()) return false;
  if (name.size() == 1 && name[0] == Char('.')) return false;
  if (name.size() == 2 && name[0] == Char('.') && name[1] == Char('.')) return false;
  for (Char c : name) {
    if (c == Char('\\') || c == Char('/') || c == Char(':') || c == Char(0)) return false;
  }
  return true;
}

}  // namespace

bool is_link_tag(std::uint32_t tag) {
  if (tag & k_name_surrogate_bit) return true;
  if (is_cloud_tag(tag)) return false;
  for (auto known : k_data_tags) {
    if (tag == known) return false;
  }
  return true;
}

bool is_link(std::uint32_t attributes, std::uint32_t reparse_tag) {
  return (attributes & k_file_attribute_reparse_point) != 0 && is_link_tag(reparse_tag);
}

bool is_placeable_name(std::wstring_view name) { return placeable(name); }
bool is_placeable_name(std::string_view name) { return placeable(name); }

}  // namespace marsolin::platform
