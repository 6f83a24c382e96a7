// One record slot through the slot filter and the parser, and a few slots
// through the merge of extension records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "volume_index/mft_record.h"

namespace mft = marsolin::scanner::mft;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Slots of 1,024 bytes (the last one shorter), numbered from 30.
  std::vector<mft::ParsedSlot> held;
  std::vector<mft::MftExtension> extensions;
  for (std::size_t at = 0, number = 30; at < size; at += 1024, ++number) {
    std::vector<std::uint8_t> slot(data + at, data + std::min(size, at + 1024));
    auto single = mft::parse_mft_record(slot, number);
    if (single && single->file_name.empty()) std::abort();
    auto parsed = mft::parse_record_slot(slot, number);
    if (parsed.kind == mft::ParsedSlot::Kind::record &&
        (parsed.record.file_name.empty() || mft::is_unplaceable_name(parsed.record.file_name))) {
      std::abort();
    }
    if (parsed.kind == mft::ParsedSlot::Kind::held) held.push_back(std::move(parsed));
    if (parsed.kind == mft::ParsedSlot::Kind::extension) extensions.push_back(std::move(parsed.extension));
  }
  mft::merge_extensions(held, extensions);
  for (const auto& slot : held) {
    if (slot.kind == mft::ParsedSlot::Kind::record && mft::is_unplaceable_name(slot.record.file_name)) std::abort();
  }
  return 0;
}
