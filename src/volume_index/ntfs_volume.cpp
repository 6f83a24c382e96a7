#include "volume_index/ntfs_volume.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/strfmt.h"
#include "volume_index/le_bytes.h"

namespace marsolin::scanner::mft {
namespace {

bool is_power_of_two(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return true;
  out = a * b;
  return false;
}

// One piece of the table's unnamed $DATA: its runs and the first cluster of
// the table (VCN) they cover.
struct DataSegment {
  std::uint64_t lowest_vcn = 0;
  std::vector<MftExtent> runs;
  std::uint64_t allocated_size = 0;  // read from the segment of VCN 0 only
};

struct ListedSegment {
  std::uint64_t lowest_vcn = 0;
  std::uint64_t record = 0;
};

// What the table's base record says about the table itself.
struct TableRecord {
  std::vector<DataSegment> segments;
  bool has_attribute_list = false;
  bool list_resident = false;
  std::vector<std::uint8_t> list_value;  // resident list
  std::vector<MftExtent> list_runs;      // non-resident list
  std::uint64_t list_size = 0;
};

// Unnamed non-resident $DATA segments (and the attribute list) of one record.
Result<void> walk_table_record(std::span<const std::uint8_t> rec, TableRecord& out, bool want_list) {
  const std::size_t n = rec.size();
  if (n < 24) return err("$MFT 记录过短");
  std::size_t o = le16(rec.data() + 0x14);
  while (true) {
    if (o + 16 > n) break;
    std::uint32_t type = le32(rec.data() + o);
    if (type == k_attr_end) break;
    std::uint32_t length = le32(rec.data() + o + 4);
    if (length == 0 || o + length > n) return err("$MFT 记录属性损坏");
    const std::uint8_t* a = rec.data() + o;
    bool non_resident = a[8] != 0;
    std::uint8_t name_length = a[9];
    if (type == k_attr_data && name_length == 0 && non_resident) {
      if (length < 0x22) return err("$MFT 记录属性损坏");
      std::uint16_t m = le16(a + 0x20);
      if (m >= length) return err("$MFT data run 列表无效");
      auto runs = decode_data_runs(std::span<const std::uint8_t>(a + m, length - m));
      if (!runs) return err("$MFT data run 列表无效");
      std::uint64_t lowest_vcn = le64(a + 0x10);
      out.segments.push_back({lowest_vcn, std::move(*runs), lowest_vcn == 0 && length >= 0x30 ? le64(a + 0x28) : 0});
    } else if (type == k_attr_attribute_list && want_list) {
      out.has_attribute_list = true;
      if (!non_resident) {
        if (length < 0x18) return err("$MFT 属性列表损坏");
        std::uint32_t value_length = le32(a + 0x10);
        std::uint16_t value_offset = le16(a + 0x14);
        if (std::uint64_t{value_offset} + value_length > length) return err("$MFT 属性列表损坏");
        out.list_resident = true;
        out.list_value.assign(a + value_offset, a + value_offset + value_length);
      } else {
        if (length < 0x40) return err("$MFT 属性列表损坏");
        std::uint16_t m = le16(a + 0x20);
        if (m >= length) return err("$MFT 属性列表损坏");
        auto runs = decode_data_runs(std::span<const std::uint8_t>(a + m, length - m));
        if (!runs) return err("$MFT 属性列表损坏");
        out.list_runs = std::move(*runs);
        out.list_size = le64(a + 0x30);
      }
    }
    o += length;
  }
  return ok();
}

// Reads `length` bytes at byte `offset` of a stream laid out in `runs`.
Result<std::vector<std::uint8_t>> read_through_runs(const VolumeDevice& device, const std::vector<MftExtent>& runs,
                                                    std::uint64_t bytes_per_cluster, std::uint64_t sector,
                                                    std::uint64_t volume_bytes, std::uint64_t offset,
                                                    std::uint64_t length) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
  std::uint64_t run_first = 0;  // stream byte where the run starts
  std::uint64_t done = 0;
  for (const auto& run : runs) {
    if (done == length) break;
    std::uint64_t run_bytes = 0, run_start = 0;
    if (mul_overflows(run.cluster_count, bytes_per_cluster, run_bytes) ||
        mul_overflows(run.start_cluster, bytes_per_cluster, run_start)) {
      return err("$MFT data run 大小溢出");
    }
    std::uint64_t want = offset + done;
    if (want < run_first + run_bytes) {
      std::uint64_t inside = want - run_first;
      std::uint64_t take = std::min(run_bytes - inside, length - done);
      if (run_start + inside + take > volume_bytes || run_start + inside < run_start) {
        return err("$MFT data run 超出卷范围");
      }
      auto read = read_aligned(device, run_start + inside, std::span<std::uint8_t>(out.data() + done, take), sector);
      if (!read) return err("读取 $MFT data run 失败: " + read.error());
      done += take;
    }
    run_first += run_bytes;
  }
  if (done != length) return err("$MFT 扩展记录不在已知的 data run 中");
  return out;
}

Result<std::vector<ListedSegment>> parse_attribute_list(std::span<const std::uint8_t> list) {
  std::vector<ListedSegment> out;
  std::size_t p = 0;
  while (p + 0x1A <= list.size()) {
    const std::uint8_t* e = list.data() + p;
    std::uint32_t type = le32(e);
    std::uint16_t length = le16(e + 4);
    if (length < 0x1A || p + length > list.size()) return err("$MFT 属性列表损坏");
    if (type == k_attr_data && e[6] == 0) out.push_back({le64(e + 8), le64(e + 0x10) & k_reference_mask});
    p += length;
  }
  return out;
}

}  // namespace

Result<BootGeometry> parse_boot_sector(std::span<const std::uint8_t> boot) {
  if (boot.size() < 512) return err("NTFS 引导扇区不完整");
  BootGeometry g;
  g.bytes_per_sector = le16(boot.data() + 0x0B);
  if (!is_power_of_two(g.bytes_per_sector) || g.bytes_per_sector < 256 || g.bytes_per_sector > 4096) {
    return err(strfmt("NTFS 引导扇区参数非法: 每扇区字节数 {}", g.bytes_per_sector));
  }
  std::uint8_t spc = boot[0x0D];
  std::uint64_t sectors_per_cluster = 0;
  if (spc <= 0x80) {
    sectors_per_cluster = spc;
  } else if (spc >= 0xF4) {  // larger clusters are stored as a negative power of two
    sectors_per_cluster = std::uint64_t{1} << (256 - spc);
  }
  g.bytes_per_cluster = sectors_per_cluster * g.bytes_per_sector;
  if (!is_power_of_two(sectors_per_cluster) || g.bytes_per_cluster > (std::uint64_t{2} << 20)) {
    return err(strfmt("NTFS 引导扇区参数非法: 每簇扇区数 {}", static_cast<unsigned>(spc)));
  }
  auto c = static_cast<std::int8_t>(boot[0x40]);
  if (c > 0) {
    g.record_size = static_cast<std::uint64_t>(c) * g.bytes_per_cluster;
  } else if (c > -31) {
    g.record_size = std::uint64_t{1} << (-c);
  }
  if (!is_power_of_two(g.record_size) || g.record_size < 256 || g.record_size > 65536) {
    return err(strfmt("NTFS 引导扇区参数非法: 记录大小 {}", static_cast<int>(c)));
  }
  std::uint64_t total_sectors = le64(boot.data() + 0x28);
  if (total_sectors == 0 || mul_overflows(total_sectors, g.bytes_per_sector, g.volume_bytes)) {
    return err(strfmt("NTFS 引导扇区参数非法: 扇区总数 {}", total_sectors));
  }
  // The backup boot sector lies in the last sector, outside the counted ones.
  g.volume_bytes += g.bytes_per_sector;
  g.mft_cluster = le64(boot.data() + 0x30);
  return g;
}

std::optional<std::vector<MftExtent>> decode_data_runs(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n == 0) return std::nullopt;
  std::vector<MftExtent> runs;
  std::int64_t start = 0;
  std::size_t p = 0;
  while (p < n) {
    std::uint8_t h = bytes[p];
    if (h == 0) break;
    if (h > 0x8F) return std::nullopt;
    std::size_t f = h >> 4;
    std::size_t e = h & 0x0F;
    if (f == 0 || e < 1 || e > 8) return std::nullopt;
    if (p + 1 + e + f > n) return std::nullopt;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < e; ++i) length |= std::uint64_t{bytes[p + 1 + i]} << (8 * i);
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < f; ++i) raw |= std::uint64_t{bytes[p + 1 + e + i]} << (8 * i);
    if (f < 8 && (raw >> (8 * f - 1)) & 1) raw |= ~std::uint64_t{0} << (8 * f);  // sign-extend
    auto offset = static_cast<std::int64_t>(raw);
    if (offset > 0 && start > std::numeric_limits<std::int64_t>::max() - offset) return std::nullopt;
    start += offset;  // start is never negative, so only the upper bound can overflow
    if (start < 0) return std::nullopt;
    runs.push_back({static_cast<std::uint64_t>(start), length});
    p += 1 + e + f;
  }
  if (runs.empty()) return std::nullopt;
  return runs;
}

bool apply_update_sequence(std::span<std::uint8_t> rec, std::uint64_t s) {
  const std::uint64_t n = rec.size();
  if (n < 8) return false;
  std::uint64_t u = le16(rec.data() + 0x04);
  std::uint64_t k = le16(rec.data() + 0x06);
  if (k == 0 || u + 2 * k > n) return false;
  if (s == 0 || k != n / s + 1) return false;
  if (s > n) return true;
  std::uint16_t usn = le16(rec.data() + u);
  for (std::uint64_t i = 0; i < n / s; ++i) {
    std::uint64_t p = s * (i + 1);
    if (p < 2 || p > n) return false;
    if (le16(rec.data() + p - 2) != usn) return false;
    if (u + 4 + 2 * i > n) return false;
    put16(rec.data() + p - 2, le16(rec.data() + u + 2 + 2 * i));
  }
  return true;
}

Result<std::vector<MftChunk>> split_mft_chunks(const NtfsVolume& volume) {
  const std::uint64_t rs = volume.record_size;
  if (rs == 0) return err("$MFT 记录大小非法");
  std::vector<MftChunk> chunks;
  std::uint64_t table_bytes = 0;  // where the extent starts in the table
  for (const auto& extent : volume.mft_extents) {
    std::uint64_t start = 0, bytes = 0;
    if (mul_overflows(extent.start_cluster, volume.bytes_per_cluster, start)) {
      return err("$MFT data run 起始位置溢出");
    }
    if (mul_overflows(extent.cluster_count, volume.bytes_per_cluster, bytes)) return err("$MFT data run 大小溢出");
    if (start > std::numeric_limits<std::uint64_t>::max() - bytes ||
        table_bytes > std::numeric_limits<std::uint64_t>::max() - bytes) {
      return err("$MFT data run 大小溢出");
    }
    // The first whole record of the extent: a record split between two
    // extents (clusters smaller than records) is not read.
    std::uint64_t first_record = table_bytes / rs + (table_bytes % rs != 0);
    std::uint64_t skip = first_record * rs - table_bytes;
    std::uint64_t readable = bytes;
    if (volume.volume_bytes != 0) {
      readable = start >= volume.volume_bytes ? 0 : std::min(bytes, volume.volume_bytes - start);
    }
    std::uint64_t done = skip;
    while (done < readable) {
      std::uint64_t take = std::min(readable - done, k_max_chunk_bytes);
      take -= take % rs;
      if (take == 0) break;
      chunks.push_back({start + done, take, first_record + (done - skip) / rs});
      done += take;
    }
    table_bytes += bytes;
  }
  return chunks;
}

Result<void> read_aligned(const VolumeDevice& device, std::uint64_t offset, std::span<std::uint8_t> out,
                          std::uint64_t sector) {
  if (sector == 0 || (offset % sector == 0 && out.size() % sector == 0)) return device.read_at(offset, out);
  std::uint64_t first = offset - offset % sector;
  std::uint64_t end = offset + out.size();
  if (end < offset || end > std::numeric_limits<std::uint64_t>::max() - sector) return err("读取位置溢出");
  std::uint64_t last = (end + sector - 1) / sector * sector;
  std::vector<std::uint8_t> bounce(static_cast<std::size_t>(last - first));
  if (auto read = device.read_at(first, bounce); !read) return read;
  std::memcpy(out.data(), bounce.data() + (offset - first), out.size());
  return ok();
}

Result<NtfsVolume> open_ntfs_volume(std::unique_ptr<VolumeDevice> device) {
  // Read as 4,096 bytes: a volume of 4,096-byte sectors refuses a read of
  // 512, and the sector size is not known before this read.
  std::vector<std::uint8_t> boot(4096);
  if (auto read = device->read_at(0, boot); !read) {
    boot.resize(512);
    if (auto small = device->read_at(0, boot); !small) return err("读取 NTFS 引导扇区失败: " + read.error());
  }
  auto geometry = parse_boot_sector(boot);
  if (!geometry) return std::move(geometry).take_error();
  const BootGeometry& g = *geometry;

  NtfsVolume volume;
  volume.bytes_per_sector = g.bytes_per_sector;
  volume.bytes_per_cluster = g.bytes_per_cluster;
  volume.record_size = g.record_size;
  volume.volume_bytes = g.volume_bytes;

  std::uint64_t at = 0;
  if (mul_overflows(g.mft_cluster, g.bytes_per_cluster, at) || at >= g.volume_bytes ||
      g.record_size > g.volume_bytes - at) {
    return err("$MFT 起始位置超出卷范围");
  }
  std::vector<std::uint8_t> record0(static_cast<std::size_t>(g.record_size));
  if (auto read = read_aligned(*device, at, record0, g.bytes_per_sector); !read) {
    return err("读取 $MFT 记录 0 失败: " + read.error());
  }
  if (le32(record0.data()) != k_file_signature || !apply_update_sequence(record0)) {
    return err("$MFT 记录 0 无效");
  }
  TableRecord table;
  if (auto walked = walk_table_record(record0, table, true); !walked) return std::move(walked).take_error();

  if (table.has_attribute_list) {
    // The table is so fragmented that its runs continue in other records.
    std::vector<std::uint8_t> list_bytes;
    if (table.list_resident) {
      list_bytes = std::move(table.list_value);
    } else {
      if (table.list_size > 16u << 20) return err("$MFT 属性列表过大");
      auto read = read_through_runs(*device, table.list_runs, g.bytes_per_cluster, g.bytes_per_sector, g.volume_bytes,
                                    0, table.list_size);
      if (!read) return std::move(read).take_error();
      list_bytes = std::move(*read);
    }
    auto listed = parse_attribute_list(list_bytes);
    if (!listed) return std::move(listed).take_error();
    std::sort(listed->begin(), listed->end(),
              [](const ListedSegment& a, const ListedSegment& b) { return a.lowest_vcn < b.lowest_vcn; });
    for (const auto& entry : *listed) {
      if (entry.record == 0) continue;  // already walked
      bool known = std::any_of(table.segments.begin(), table.segments.end(),
                               [&](const DataSegment& s) { return s.lowest_vcn == entry.lowest_vcn; });
      if (known) continue;
      // The runs found so far, in VCN order, locate the extension record.
      std::sort(table.segments.begin(), table.segments.end(),
                [](const DataSegment& a, const DataSegment& b) { return a.lowest_vcn < b.lowest_vcn; });
      std::vector<MftExtent> runs_so_far;
      for (const auto& s : table.segments) runs_so_far.insert(runs_so_far.end(), s.runs.begin(), s.runs.end());
      std::uint64_t offset = 0;
      if (mul_overflows(entry.record, g.record_size, offset)) return err("$MFT 扩展记录编号非法");
      auto read = read_through_runs(*device, runs_so_far, g.bytes_per_cluster, g.bytes_per_sector, g.volume_bytes,
                                    offset, g.record_size);
      if (!read) return std::move(read).take_error();
      std::vector<std::uint8_t>& ext = *read;
      if (le32(ext.data()) != k_file_signature || !apply_update_sequence(ext)) {
        return err(strfmt("$MFT 扩展记录 {} 无效", entry.record));
      }
      TableRecord part;
      if (auto walked = walk_table_record(ext, part, false); !walked) return std::move(walked).take_error();
      bool found = false;
      for (auto& s : part.segments) {
        if (s.lowest_vcn == entry.lowest_vcn) {
          table.segments.push_back(std::move(s));
          found = true;
          break;
        }
      }
      if (!found) return err(strfmt("$MFT 扩展记录 {} 缺少 data run", entry.record));
    }
  }
  if (table.segments.empty()) return err("$MFT 记录 0 缺少 $DATA");
  std::sort(table.segments.begin(), table.segments.end(),
            [](const DataSegment& a, const DataSegment& b) { return a.lowest_vcn < b.lowest_vcn; });
  std::uint64_t vcn = 0;
  for (const auto& s : table.segments) {
    if (s.lowest_vcn != vcn) return err("$MFT data run 不连续");
    for (const auto& run : s.runs) {
      if (run.cluster_count > std::numeric_limits<std::uint64_t>::max() - vcn) return err("$MFT data run 大小溢出");
      vcn += run.cluster_count;
      volume.mft_extents.push_back(run);
    }
  }
  // NTFS numbers records in 32 bits: a larger table is damage, and would
  // only make the reader cut billions of chunks.
  std::uint64_t table_bytes = 0;
  if (mul_overflows(vcn, g.bytes_per_cluster, table_bytes) || table_bytes / g.record_size > (std::uint64_t{1} << 32)) {
    return err("$MFT 大小超出 NTFS 上限");
  }
  // The runs together never cover more than the table's allocation: a run
  // listed twice would otherwise read every record twice.
  std::uint64_t allocated = table.segments.front().allocated_size;
  if (allocated != 0 && vcn > allocated / g.bytes_per_cluster) return err("$MFT data run 超出分配大小");
  std::vector<MftExtent> sorted = volume.mft_extents;
  std::sort(sorted.begin(), sorted.end(),
            [](const MftExtent& a, const MftExtent& b) { return a.start_cluster < b.start_cluster; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i - 1].cluster_count > sorted[i].start_cluster - sorted[i - 1].start_cluster) {
      return err("$MFT data run 重叠");
    }
  }
  // A run that starts outside the volume is damage, not a table; one that
  // runs past the end is read up to the end.
  const std::uint64_t volume_clusters = g.volume_bytes / g.bytes_per_cluster;
  for (const auto& extent : volume.mft_extents) {
    if (extent.start_cluster >= volume_clusters) return err("$MFT data run 超出卷范围");
  }
  volume.device = std::move(device);
  return volume;
}

}  // namespace marsolin::scanner::mft
