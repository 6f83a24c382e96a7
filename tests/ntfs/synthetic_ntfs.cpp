#include "synthetic_ntfs.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace marsolin::testing::ntfs {
namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::size_t align8(std::size_t v) { return (v + 7) & ~std::size_t{7}; }

void put_name(std::vector<std::uint8_t>& b, std::size_t at, const std::u16string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) put16(b, at + 2 * i, static_cast<std::uint16_t>(name[i]));
}

std::vector<std::uint8_t> encode_runs(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs) {
  std::vector<std::uint8_t> out;
  std::int64_t previous = 0;
  for (const auto& [start, count] : runs) {
    std::uint8_t e = 1;
    while (e < 8 && (count >> (8 * e)) != 0) ++e;
    std::int64_t delta = static_cast<std::int64_t>(start) - previous;
    std::uint8_t f = 1;
    while (f < 8) {
      std::int64_t lo = -(std::int64_t{1} << (8 * f - 1)), hi = (std::int64_t{1} << (8 * f - 1)) - 1;
      if (delta >= lo && delta <= hi) break;
      ++f;
    }
    out.push_back(static_cast<std::uint8_t>((f << 4) | e));
    for (int i = 0; i < e; ++i) out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    for (int i = 0; i < f; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(delta) >> (8 * i)));
    previous = static_cast<std::int64_t>(start);
  }
  out.push_back(0);
  return out;
}

class RecordWriter {
 public:
  RecordWriter(std::size_t record_size, std::size_t sector, std::uint64_t number)
      : b_(record_size, 0), sector_(sector) {
    put32(b_, 0, 0x454C4946);
    put32(b_, 0x2C, static_cast<std::uint32_t>(number));
    std::size_t usa_count = record_size / sector + 1;
    put16(b_, 4, 0x30);
    put16(b_, 6, static_cast<std::uint16_t>(usa_count));
    at_ = align8(0x30 + 2 * usa_count);
    put16(b_, 0x14, static_cast<std::uint16_t>(at_));
  }
  void header(bool in_use, bool directory, std::uint64_t base) {
    put16(b_, 0x16, static_cast<std::uint16_t>((in_use ? 1 : 0) | (directory ? 2 : 0)));
    put64(b_, 0x20, base);
  }
  // A resident attribute; answers the value's offset in the record.
  std::size_t resident(std::uint32_t type, const std::u16string& name, std::size_t value_length) {
    std::size_t name_at = 0x18;
    std::size_t value_at = align8(name_at + 2 * name.size());
    std::size_t length = align8(value_at + value_length);
    std::size_t o = start(type, length);
    b_[o + 8] = 0;
    b_[o + 9] = static_cast<std::uint8_t>(name.size());
    put16(b_, o + 10, static_cast<std::uint16_t>(name_at));
    put32(b_, o + 0x10, static_cast<std::uint32_t>(value_length));
    put16(b_, o + 0x14, static_cast<std::uint16_t>(value_at));
    put_name(b_, o + name_at, name);
    return o + value_at;
  }
  void non_resident(std::uint32_t type, const std::u16string& name, std::uint64_t lowest_vcn, std::uint64_t highest_vcn,
                    std::uint64_t size, const std::vector<std::uint8_t>& runs) {
    std::size_t name_at = 0x40;
    std::size_t runs_at = align8(name_at + 2 * name.size());
    std::size_t length = align8(runs_at + runs.size());
    std::size_t o = start(type, length);
    b_[o + 8] = 1;
    b_[o + 9] = static_cast<std::uint8_t>(name.size());
    put16(b_, o + 10, static_cast<std::uint16_t>(name_at));
    put64(b_, o + 0x10, lowest_vcn);
    put64(b_, o + 0x18, highest_vcn);
    put16(b_, o + 0x20, static_cast<std::uint16_t>(runs_at));
    put64(b_, o + 0x28, size);
    put64(b_, o + 0x30, size);
    put64(b_, o + 0x38, size);
    put_name(b_, o + name_at, name);
    std::copy(runs.begin(), runs.end(), b_.begin() + static_cast<std::ptrdiff_t>(o + runs_at));
  }
  std::vector<std::uint8_t>& bytes() { return b_; }
  std::vector<std::uint8_t> finish(const std::function<void(std::vector<std::uint8_t>&)>& raw, bool torn) {
    if (at_ + 8 <= b_.size()) put32(b_, at_, 0xFFFFFFFF);
    put32(b_, 0x18, static_cast<std::uint32_t>(std::min(at_ + 8, b_.size())));
    put32(b_, 0x1C, static_cast<std::uint32_t>(b_.size()));
    if (raw) raw(b_);
    std::size_t usa = 0x30;
    std::uint16_t usn = 0x0101;
    put16(b_, usa, usn);
    for (std::size_t i = 0; i < b_.size() / sector_; ++i) {
      std::size_t p = sector_ * (i + 1);
      b_[usa + 2 + 2 * i] = b_[p - 2];
      b_[usa + 3 + 2 * i] = b_[p - 1];
      put16(b_, p - 2, usn);
    }
    if (torn && b_.size() >= sector_) put16(b_, sector_ - 2, usn + 1);
    return b_;
  }

 private:
  std::size_t start(std::uint32_t type, std::size_t length) {
    if (at_ + length + 8 > b_.size()) throw std::length_error("record full");
    std::size_t o = at_;
    put32(b_, o, type);
    put32(b_, o + 4, static_cast<std::uint32_t>(length));
    at_ += length;
    return o;
  }
  std::vector<std::uint8_t> b_;
  std::size_t sector_;
  std::size_t at_;
};

void add_standard_information(RecordWriter& w, std::uint64_t modified, std::uint32_t attributes) {
  std::size_t v = w.resident(0x10, u"", 0x48);
  for (int i = 0; i < 4; ++i) put64(w.bytes(), v + 8 * i, modified);
  put32(w.bytes(), v + 0x20, attributes);
}

void add_name(RecordWriter& w, const Name& n, bool directory) {
  std::size_t v = w.resident(0x30, u"", 0x42 + 2 * n.text.size());
  auto& b = w.bytes();
  put64(b, v, n.parent | (std::uint64_t{1} << 48));
  put32(b, v + 0x38, directory ? 0x10000000 : 0);
  b[v + 0x40] = static_cast<std::uint8_t>(n.text.size());
  b[v + 0x41] = n.name_space;
  put_name(b, v + 0x42, n.text);
}

}  // namespace

RecordSpec file_record(std::uint64_t number, std::uint64_t parent, std::u16string name, std::uint64_t size,
                       bool resident) {
  RecordSpec r;
  r.number = number;
  r.names.push_back({std::move(name), parent, 1});
  r.streams.push_back({u"", size, resident});
  r.modified_filetime = k_filetime_2024 + number * 10'000'000ull;
  return r;
}

RecordSpec dir_record(std::uint64_t number, std::uint64_t parent, std::u16string name) {
  RecordSpec r;
  r.number = number;
  r.directory = true;
  r.names.push_back({std::move(name), parent, 1});
  r.modified_filetime = k_filetime_2024;
  return r;
}

std::uint64_t build_image_to(const Layout& layout, const std::vector<RecordSpec>& records, const BlockSink& sink) {
  const std::uint64_t bps = layout.bytes_per_sector;
  const std::uint64_t bpc = bps * layout.sectors_per_cluster;
  const std::uint64_t rs = layout.clusters_per_record > 0 ? layout.clusters_per_record * bpc
                                                          : std::uint64_t{1} << (-layout.clusters_per_record);
  std::uint64_t slots = layout.slots;
  for (const auto& r : records) slots = std::max(slots, r.number + 1);
  slots = std::max<std::uint64_t>(slots, layout.list_record + 1);
  auto extents = layout.extents;
  if (extents.empty()) extents.push_back({16, (slots * rs + bpc - 1) / bpc});
  std::uint64_t end_cluster = 16;
  for (const auto& [s, c] : extents) end_cluster = std::max(end_cluster, s + c);
  const std::uint64_t total_clusters = layout.total_clusters ? layout.total_clusters : end_cluster + 16;

  std::vector<std::uint8_t> boot(512, 0);
  std::memcpy(boot.data() + 3, "NTFS    ", 8);
  put16(boot, 0x0B, layout.bytes_per_sector);
  boot[0x0D] = layout.sectors_per_cluster;
  put64(boot, 0x28, total_clusters * layout.sectors_per_cluster - 1);
  put64(boot, 0x30, extents.front().first);
  boot[0x40] = static_cast<std::uint8_t>(layout.clusters_per_record);
  boot[0x1FE] = 0x55;
  boot[0x1FF] = 0xAA;
  sink(0, boot);

  auto place = [&](std::uint64_t number, const std::vector<std::uint8_t>& bytes) {
    std::uint64_t table_at = number * rs, done = 0, run_first = 0;
    for (const auto& [start, count] : extents) {
      std::uint64_t run_bytes = count * bpc;
      while (done < bytes.size() && table_at + done < run_first + run_bytes) {
        std::uint64_t inside = table_at + done - run_first;
        std::uint64_t take = std::min<std::uint64_t>(run_bytes - inside, bytes.size() - done);
        sink(start * bpc + inside, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(done),
                                                             bytes.begin() + static_cast<std::ptrdiff_t>(done + take)));
        done += take;
      }
      run_first += run_bytes;
    }
  };

  // Record 0: the table itself, its runs split through an attribute list when asked.
  std::uint64_t table_clusters = 0;
  for (const auto& e : extents) table_clusters += e.second;
  std::size_t in_record0 = layout.runs_in_record0 ? layout.runs_in_record0 : extents.size();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> first(extents.begin(), extents.begin() + in_record0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> rest(extents.begin() + in_record0, extents.end());
  std::uint64_t first_clusters = 0;
  for (const auto& e : first) first_clusters += e.second;
  const RecordSpec* record0 = nullptr;
  for (const auto& r : records) {
    if (r.number == 0) record0 = &r;
  }
  if (!record0) {
    RecordWriter w(rs, 512, 0);
    w.header(true, false, 0);
    add_standard_information(w, k_filetime_2024, 6);
    if (!rest.empty()) {
      // Entries: $STANDARD_INFORMATION in record 0, $DATA from VCN 0 in
      // record 0, $DATA from the rest in the list record; the last entry
      // unpadded, so the list's length is no multiple of anything.
      std::vector<std::uint8_t> list(0x20 + 0x20 + 0x1A, 0);
      auto entry = [&](std::size_t e, std::uint32_t type, std::uint16_t length, std::uint64_t vcn, std::uint64_t rec) {
        put32(list, e, type);
        put16(list, e + 4, length);
        list[e + 7] = 0x1A;
        put64(list, e + 8, vcn);
        put64(list, e + 0x10, rec);
      };
      entry(0, 0x10, 0x20, 0, 0);
      entry(0x20, 0x80, 0x20, 0, 0);
      entry(0x40, 0x80, 0x1A, first_clusters, layout.list_record);
      if (layout.list_cluster == 0) {
        std::size_t v = w.resident(0x20, u"", list.size());
        std::copy(list.begin(), list.end(), w.bytes().begin() + static_cast<std::ptrdiff_t>(v));
      } else {
        // Kept outside record 0, in one cluster of its own.
        w.non_resident(0x20, u"", 0, 0, list.size(), encode_runs({{layout.list_cluster, 1}}));
        sink(layout.list_cluster * bpc, list);
      }
    }
    add_name(w, {u"$MFT", 5, 3}, false);
    w.non_resident(0x80, u"", 0, first_clusters - 1, table_clusters * bpc, encode_runs(first));
    place(0, w.finish({}, false));
    if (!rest.empty()) {
      RecordWriter x(rs, 512, layout.list_record);
      x.header(true, false, 0);
      x.non_resident(0x80, u"", first_clusters, table_clusters - 1, 0, encode_runs(rest));
      place(layout.list_record, x.finish({}, false));
    }
  }

  for (const auto& r : records) {
    RecordWriter w(rs, 512, r.number);
    w.header(r.in_use, r.directory, r.base_record);
    if (r.modified_filetime) add_standard_information(w, *r.modified_filetime, r.file_attributes);
    if (r.attribute_list) w.resident(0x20, u"", 0x20);
    for (const auto& n : r.names) add_name(w, n, r.directory);
    for (const auto& s : r.streams) {
      if (s.resident) {
        w.resident(0x80, s.name, static_cast<std::size_t>(s.size));
      } else {
        std::uint64_t clusters = (s.size + bpc - 1) / bpc;
        w.non_resident(0x80, s.name, s.lowest_vcn, clusters ? clusters - 1 : 0, s.lowest_vcn ? 0 : s.size, {0});
      }
    }
    place(r.number, w.finish(r.raw, r.torn));
  }
  return total_clusters * bpc;
}

Image build_image(const Layout& layout, const std::vector<RecordSpec>& records) {
  Image image;
  image.size = build_image_to(layout, records, [&](std::uint64_t offset, std::vector<std::uint8_t> bytes) {
    image.blocks[offset] = std::move(bytes);
  });
  return image;
}

Result<void> SparseDevice::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::uint64_t limit = std::min(image_->size, readable_);
  if (offset > limit || out.size() > limit - offset) {
    return err(scanner::mft::short_read_text(offset, out.size(), offset > limit ? 0 : limit - offset));
  }
  std::fill(out.begin(), out.end(), 0);
  constexpr std::uint64_t k_widest_block = 65536;
  auto it = image_->blocks.lower_bound(offset > k_widest_block ? offset - k_widest_block : 0);
  const std::uint64_t end = offset + out.size();
  for (; it != image_->blocks.end() && it->first < end; ++it) {
    std::uint64_t b0 = it->first, b1 = it->first + it->second.size();
    std::uint64_t lo = std::max(b0, offset), hi = std::min(b1, end);
    if (lo < hi) std::memcpy(out.data() + (lo - offset), it->second.data() + (lo - b0), hi - lo);
  }
  return ok();
}

bool write_image_file(const Layout& layout, const std::vector<RecordSpec>& records, const std::filesystem::path& path) {
  std::uint64_t size = 0;
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    size = build_image_to(layout, records, [&](std::uint64_t offset, std::vector<std::uint8_t> bytes) {
      f.seekp(static_cast<std::streamoff>(offset));
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    });
    if (!f) return false;
  }
  std::error_code ec;
  std::filesystem::resize_file(path, size, ec);
  return !ec;
}

}  // namespace marsolin::testing::ntfs
