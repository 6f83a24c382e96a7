// The volume reader over volumes built byte by byte: geometry, runs, the
// update sequence, record parsing, the table's own layout, damage, scale.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "core/string_bounds.h"
#include "support/fixture.h"
#include "volume_index/le_bytes.h"
#include "volume_index/mft_reader.h"
#include "volume_index/mft_record.h"
#include "volume_index/ntfs_volume.h"
#include "volume_index/record_paths.h"
#include "volume_index/volume_device.h"
#include "synthetic_ntfs.h"

namespace marsolin::testing::ntfs {
namespace {

namespace mft = scanner::mft;

Result<mft::NtfsVolume> open_image(const Layout& layout, const std::vector<RecordSpec>& records,
                                   std::uint64_t readable = UINT64_MAX) {
  auto image = std::make_shared<Image>(build_image(layout, records));
  return mft::open_ntfs_volume(std::make_unique<SparseDevice>(image, readable));
}

std::map<std::uint64_t, mft::MftRecord> read_all(const Layout& layout, const std::vector<RecordSpec>& records) {
  auto volume = open_image(layout, records);
  EXPECT_TRUE(volume) << volume.error();
  std::map<std::uint64_t, mft::MftRecord> out;
  if (!volume) return out;
  auto read = mft::read_mft_records(*volume);
  EXPECT_TRUE(read) << read.error();
  if (!read) return out;
  std::uint64_t last = 0;
  for (auto& r : read->mft_records) {
    EXPECT_GT(r.record_number, last) << "records in increasing order";
    last = r.record_number;
    out.emplace(r.record_number, r);
  }
  return out;
}

// ---- chunks, runs, update sequence, boot sector -------------------------

TEST(SplitChunks, CutsExtentsIntoWholeRecordsOfAtMost16MiB) {
  mft::NtfsVolume v;
  v.bytes_per_cluster = 4096;
  v.record_size = 1024;
  v.mft_extents = {{786'432, 5'000}, {2'000'000, 1'000}};
  auto chunks = mft::split_mft_chunks(v);
  ASSERT_TRUE(chunks);
  std::vector<mft::MftChunk> want = {
      {3'221'225'472, 16'777'216, 0}, {3'238'002'688, 3'702'784, 16'384}, {8'192'000'000, 4'096'000, 20'000}};
  EXPECT_EQ(*chunks, want);

  v.mft_extents = {{10, 5'000}};  // 20,000 records
  chunks = mft::split_mft_chunks(v);
  ASSERT_TRUE(chunks);
  ASSERT_EQ(chunks->size(), 2u);
  EXPECT_EQ((*chunks)[0].byte_length / 1024, 16'384u);
  EXPECT_EQ((*chunks)[1].byte_length / 1024, 3'616u);

  // An extent that ends inside a record: the split record is not read, and
  // the next extent's numbers follow the table's own clusters (record 2
  // straddles both, record 3 starts 512 bytes into the second).
  v.bytes_per_cluster = 512;
  v.mft_extents = {{100, 5}, {200, 4}};
  chunks = mft::split_mft_chunks(v);
  ASSERT_TRUE(chunks);
  EXPECT_EQ(*chunks, (std::vector<mft::MftChunk>{{51'200, 2048, 0}, {102'912, 1024, 3}}));

  // An extent clipped at the volume's end keeps the numbers after it.
  v.volume_bytes = 102 * 512;
  v.mft_extents = {{100, 8}, {20, 4}};
  chunks = mft::split_mft_chunks(v);
  ASSERT_TRUE(chunks);
  EXPECT_EQ(*chunks, (std::vector<mft::MftChunk>{{51'200, 1024, 0}, {10'240, 2048, 4}}));
  v.volume_bytes = 0;

  v.record_size = 0;
  EXPECT_EQ(mft::split_mft_chunks(v).error(), "$MFT 记录大小非法");
  v.record_size = 1024;
  v.bytes_per_cluster = 4096;
  v.mft_extents = {{UINT64_MAX / 2, 1}};
  EXPECT_EQ(mft::split_mft_chunks(v).error(), "$MFT data run 起始位置溢出");
  v.mft_extents = {{1, UINT64_MAX / 2}};
  EXPECT_EQ(mft::split_mft_chunks(v).error(), "$MFT data run 大小溢出");
}

TEST(DataRuns, DecodesRelativeSignedOffsetsAndRejectsUnusableLists) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::vector<mft::MftExtent>> want;
  };
  const Case cases[] = {
      {{0x11, 0x30, 0x20, 0x00}, std::vector<mft::MftExtent>{{0x20, 0x30}}},
      // second run 0x10 clusters before the first (offset -0x10)
      {{0x11, 0x30, 0x20, 0x11, 0x08, 0xF0, 0x00}, std::vector<mft::MftExtent>{{0x20, 0x30}, {0x10, 0x08}}},
      {{0x21, 0x04, 0x00, 0x01, 0x00}, std::vector<mft::MftExtent>{{0x100, 4}}},
      {{0x11, 0x04, 0x10}, std::vector<mft::MftExtent>{{0x10, 4}}},  // ends without a 0 header
      {{0x11, 0x30, 0x20, 0x01, 0x08, 0x00}, std::nullopt},          // sparse second run
      {{0x11, 0x30, 0x20, 0x11, 0x08, 0xD0, 0x00}, std::nullopt},    // start below cluster 0
      {{0x11, 0x30, 0xF0, 0x00}, std::nullopt},                      // first start negative
      {{}, std::nullopt},
      {{0x00}, std::nullopt},                                                  // no run
      {{0x91, 0x01}, std::nullopt},                                            // header above 0x8F
      {{0x10, 0x01}, std::nullopt},                                            // no length bytes
      {{0x11, 0x30}, std::nullopt},                                            // runs past the end
      {{0x18, 1, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x88, 0x7F, 0xFF}, std::nullopt},  // overflow
  };
  for (const auto& c : cases) {
    auto got = mft::decode_data_runs(c.bytes);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << ::testing::PrintToString(c.bytes);
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << ::testing::PrintToString(c.bytes);
    }
  }
}

std::vector<std::uint8_t> protected_record(std::size_t size, std::size_t sector) {
  std::vector<std::uint8_t> r(size, 0xAB);
  mft::put16(r.data() + 4, 0x30);
  mft::put16(r.data() + 6, static_cast<std::uint16_t>(size / sector + 1));
  mft::put16(r.data() + 0x30, 7);
  for (std::size_t i = 0; i < size / sector; ++i) {
    mft::put16(r.data() + 0x32 + 2 * i, static_cast<std::uint16_t>(0x1000 + i));
    mft::put16(r.data() + sector * (i + 1) - 2, 7);
  }
  return r;
}

TEST(UpdateSequence, RestoresSectorEndsAndRefusesTornOrMismatchedRecords) {
  auto r = protected_record(1024, 512);
  ASSERT_TRUE(mft::apply_update_sequence(r, 512));
  EXPECT_EQ(mft::le16(r.data() + 510), 0x1000);
  EXPECT_EQ(mft::le16(r.data() + 1022), 0x1001);

  auto torn = protected_record(1024, 512);
  mft::put16(torn.data() + 1022, 8);
  EXPECT_FALSE(mft::apply_update_sequence(torn, 512));

  auto wrong_sector = protected_record(1024, 512);
  EXPECT_FALSE(mft::apply_update_sequence(wrong_sector, 1024));  // count must be n / s + 1
  EXPECT_FALSE(mft::apply_update_sequence(wrong_sector, 0));

  auto no_entries = protected_record(1024, 512);
  mft::put16(no_entries.data() + 6, 0);
  EXPECT_FALSE(mft::apply_update_sequence(no_entries, 512));

  auto past_end = protected_record(1024, 512);
  mft::put16(past_end.data() + 4, 1020);
  EXPECT_FALSE(mft::apply_update_sequence(past_end, 512));

  // Sectors larger than the record: nothing to repair.
  auto small = protected_record(1024, 4096);
  mft::put16(small.data() + 6, 1);
  EXPECT_TRUE(mft::apply_update_sequence(small, 4096));
}

TEST(BootSector, GeometryIsReadAndCheckedBeforeAnythingIsAllocated) {
  auto boot = [](std::uint16_t bps, std::uint8_t spc, std::uint8_t cpr, std::uint64_t sectors = 1 << 20) {
    std::vector<std::uint8_t> b(512, 0);
    mft::put16(b.data() + 0x0B, bps);
    b[0x0D] = spc;
    for (int i = 0; i < 8; ++i) b[0x28 + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
    b[0x30] = 4;
    b[0x40] = cpr;
    return b;
  };
  struct Case {
    std::uint16_t bps;
    std::uint8_t spc;
    std::uint8_t cpr;
    std::uint64_t sectors;
    std::uint64_t cluster;  // 0: refused
    std::uint64_t record;
    const char* error;
  };
  const Case cases[] = {
      {512, 8, 0xF6, 1 << 20, 4096, 1024, nullptr},
      {512, 8, 1, 1 << 20, 4096, 4096, nullptr},
      {4096, 1, 0xF4, 1 << 20, 4096, 4096, nullptr},
      {512, 128, 0xF6, 1 << 20, 65536, 1024, nullptr},
      {512, 0xF8, 0xF6, 1 << 20, 131072, 1024, nullptr},  // 256 sectors, stored negative
      {0, 8, 0xF6, 1 << 20, 0, 0, "NTFS 引导扇区参数非法: 每扇区字节数 0"},
      {500, 8, 0xF6, 1 << 20, 0, 0, "NTFS 引导扇区参数非法: 每扇区字节数 500"},
      {512, 0, 0xF6, 1 << 20, 0, 0, "NTFS 引导扇区参数非法: 每簇扇区数 0"},
      {512, 3, 0xF6, 1 << 20, 0, 0, "NTFS 引导扇区参数非法: 每簇扇区数 3"},
      {512, 8, 0xE1, 1 << 20, 0, 0, "NTFS 引导扇区参数非法: 记录大小 -31"},
      {512, 8, 0x00, 1 << 20, 0, 0, "NTFS 引导扇区参数非法: 记录大小 0"},
      {512, 8, 0x7F, 1 << 20, 0, 0, "NTFS 引导扇区参数非法: 记录大小 127"},
      {512, 8, 0xF6, 0, 0, 0, "NTFS 引导扇区参数非法: 扇区总数 0"},
  };
  for (const auto& c : cases) {
    auto g = mft::parse_boot_sector(boot(c.bps, c.spc, c.cpr, c.sectors));
    if (c.error) {
      ASSERT_FALSE(g) << c.error;
      EXPECT_EQ(g.error(), c.error);
    } else {
      ASSERT_TRUE(g) << g.error();
      EXPECT_EQ(g->bytes_per_cluster, c.cluster);
      EXPECT_EQ(g->record_size, c.record);
      EXPECT_EQ(g->mft_cluster, 4u);
    }
  }
}

// ---- records ---------------------------------------------------------------

TEST(Records, NamesSizesTimesAndWhatIsDropped) {
  std::vector<RecordSpec> specs;
  specs.push_back(dir_record(30, 5, u"Users"));
  // DOS name first, then the long one: the long name and its parent win.
  RecordSpec dos_first = file_record(31, 5, u"LONGNA~1.TXT", 10);
  dos_first.names[0].name_space = 2;
  dos_first.names.push_back({u"long name.txt", 30, 1});
  specs.push_back(dos_first);
  RecordSpec posix_then_dos = file_record(32, 5, u"Posix", 11);
  posix_then_dos.names[0].name_space = 0;
  posix_then_dos.names.push_back({u"POSIX~1", 5, 2});
  specs.push_back(posix_then_dos);
  RecordSpec two_links = file_record(33, 5, u"first", 12);
  two_links.names.push_back({u"second", 30, 1});
  specs.push_back(two_links);
  RecordSpec only_named = file_record(34, 5, u"streams", 0);
  only_named.streams = {{u"Zone.Identifier", 99, true}};
  specs.push_back(only_named);
  specs.push_back(file_record(35, 5, u"resident", 300, true));
  specs.push_back(file_record(36, 5, u"big.bin", 5'000'000'000ull));
  RecordSpec reparse = dir_record(37, 5, u"junction");
  reparse.file_attributes = 0x400;
  specs.push_back(reparse);
  RecordSpec old = file_record(38, 5, u"1960.txt", 1);
  old.modified_filetime = 110'000'000'000'000'000ull;  // 1949
  specs.push_back(old);
  RecordSpec y2024 = file_record(39, 5, u"2024.txt", 1);
  y2024.modified_filetime = k_filetime_2024;
  specs.push_back(y2024);
  RecordSpec zero_length = file_record(40, 5, u"zero-length-attribute", 1);
  zero_length.raw = [](std::vector<std::uint8_t>& b) {
    std::size_t o = mft::le16(b.data() + 0x14);
    mft::put16(b.data() + o + 4, 0);
    b[o + 6] = b[o + 7] = 0;
  };
  specs.push_back(zero_length);
  RecordSpec no_end = file_record(41, 5, u"no-end-marker", 7, true);
  no_end.raw = [](std::vector<std::uint8_t>& b) {
    // Fill the end marker and beyond with a bogus but bounded attribute run-off.
    std::size_t o = mft::le16(b.data() + 0x14);
    while (mft::le32(b.data() + o) != 0xFFFFFFFF) o += mft::le32(b.data() + o + 4);
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(o), b.end() - 2, 0);
    mft::put16(b.data() + o, 0x99);
    mft::put16(b.data() + o + 4, static_cast<std::uint16_t>(b.size() - o));
  };
  specs.push_back(no_end);
  RecordSpec unused = file_record(42, 5, u"deleted", 1);
  unused.in_use = false;
  specs.push_back(unused);
  RecordSpec torn = file_record(43, 5, u"torn", 1);
  torn.torn = true;
  specs.push_back(torn);
  RecordSpec nameless = file_record(44, 5, u"", 1);
  nameless.names.clear();
  specs.push_back(nameless);
  RecordSpec surrogate = file_record(45, 5, u"a", 1);
  surrogate.names[0].text = std::u16string{u'x', char16_t(0xD800), u'y', char16_t(0xD83D), char16_t(0xDE00)};
  specs.push_back(surrogate);
  specs.push_back(file_record(12, 5, u"system-record", 1));  // below 26: never a record
  RecordSpec dir_with_data = dir_record(46, 5, u"dir-with-data");
  dir_with_data.streams = {{u"", 4096, false}};
  specs.push_back(dir_with_data);

  auto got = read_all({}, specs);
  ASSERT_TRUE(got.count(30));
  EXPECT_TRUE(got[30].is_directory);
  EXPECT_EQ(got[30].data_size, 0u);
  EXPECT_EQ(got[31].file_name, "long name.txt");
  EXPECT_EQ(got[31].parent_record, 30u);
  EXPECT_EQ(got[32].file_name, "Posix");
  EXPECT_EQ(got[33].file_name, "first");
  EXPECT_EQ(got[33].parent_record, 5u);
  EXPECT_FALSE(got[34].has_size);
  EXPECT_EQ(got[34].data_size, 0u);
  EXPECT_TRUE(got[35].has_size);
  EXPECT_EQ(got[35].data_size, 300u);
  EXPECT_EQ(got[36].data_size, 5'000'000'000ull);
  EXPECT_FALSE(got.count(37)) << "reparse points are dropped";
  EXPECT_EQ(got[38].modified_secs, 0u);
  EXPECT_EQ(got[39].modified_secs, 1'704'067'200u);
  EXPECT_FALSE(got.count(40)) << "an attribute of length 0 drops the record";
  ASSERT_TRUE(got.count(41)) << "a walk that runs off the record keeps what it found";
  EXPECT_EQ(got[41].data_size, 7u);
  EXPECT_FALSE(got.count(42));
  EXPECT_FALSE(got.count(43));
  EXPECT_FALSE(got.count(44));
  EXPECT_EQ(got[45].file_name, "x\xEF\xBF\xBDy\xF0\x9F\x98\x80");
  EXPECT_FALSE(got.count(12));
  EXPECT_FALSE(got.count(5));
  EXPECT_TRUE(got[46].has_size);
  EXPECT_EQ(got[46].data_size, 0u);
}

TEST(Records, NamesConvertEveryUtf16FormToUtf8) {
  auto utf8 = [](const std::u16string& units) {
    std::vector<std::uint8_t> bytes;
    for (char16_t u : units) {
      bytes.push_back(static_cast<std::uint8_t>(u));
      bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return mft::utf16le_to_utf8(bytes.data(), units.size());
  };
  auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string han = "\xE4\xB8\xAD", replaced = "\xEF\xBF\xBD";
  struct Case {
    std::u16string units;
    std::string expected;
  };
  const Case cases[] = {
      {u"", ""},
      {u"report.pdf", "report.pdf"},
      {u"caf\u00E9", "caf\xC3\xA9"},
      {std::u16string{char16_t(0x7F), char16_t(0x80), char16_t(0x7FF), char16_t(0x800), char16_t(0xFFFF)},
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {std::u16string{char16_t(0xD83D), char16_t(0xDE00)}, "\xF0\x9F\x98\x80"},
      {std::u16string{char16_t(0xD800)}, replaced},
      {std::u16string{char16_t(0xDC00), u'a'}, replaced + "a"},
      {std::u16string{char16_t(0xD800), u'a', char16_t(0xDBFF), char16_t(0xDFFF)}, replaced + "a\xF4\x8F\xBF\xBF"},
      // The longest name a record holds, all three-byte units, and a longer text.
      {std::u16string(255, char16_t(0x4E2D)), repeat(han, 255)},
      {std::u16string(256, char16_t(0x4E2D)), repeat(han, 256)},
      {std::u16string(300, u'x') + char16_t(0xD800), std::string(300, 'x') + replaced},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8(c.units), c.expected) << c.units.size() << " units";
}

TEST(Records, DataKeptInAnExtensionRecordSizesItsBase) {
  RecordSpec base = file_record(40, 5, u"huge-fragmented.vhdx", 0);
  base.streams.clear();  // the attribute list sends $DATA elsewhere
  base.attribute_list = true;
  RecordSpec ext;
  ext.number = 41;
  ext.base_record = 40;
  ext.streams = {{u"", 123'456'789, false, 0}};
  RecordSpec tail;  // the stream's later piece carries no size
  tail.number = 42;
  tail.base_record = 40;
  tail.streams = {{u"", 0, false, 5000}};
  RecordSpec dir_base = dir_record(43, 5, u"folder");
  RecordSpec nameless_base = file_record(44, 5, u"", 0);
  nameless_base.names.clear();
  nameless_base.streams.clear();
  nameless_base.attribute_list = true;
  RecordSpec named_ext;
  named_ext.number = 45;
  named_ext.base_record = 44;
  named_ext.names = {{u"named-in-extension.bin", 43, 1}};
  named_ext.streams = {{u"", 777, false}};
  auto got = read_all({}, {base, ext, tail, dir_base, nameless_base, named_ext});
  ASSERT_TRUE(got.count(40));
  EXPECT_TRUE(got[40].has_size);
  EXPECT_EQ(got[40].data_size, 123'456'789u);
  EXPECT_FALSE(got.count(41));
  EXPECT_FALSE(got.count(42));
  ASSERT_TRUE(got.count(44));
  EXPECT_EQ(got[44].file_name, "named-in-extension.bin");
  EXPECT_EQ(got[44].parent_record, 43u);
  EXPECT_EQ(got[44].data_size, 777u);
  EXPECT_FALSE(got.count(45));
}

TEST(Records, TheLongNameWinsOverTheShortOneAcrossExtensionRecords) {
  // The base holds only the DOS name; the long name (in another folder's
  // listing too) lies in an extension record, before or after the base.
  std::vector<RecordSpec> specs = {dir_record(30, 5, u"VMs")};
  for (std::uint64_t ext_number : {41, 29}) {
    RecordSpec base = file_record(40, 5, u"VERYLO~1.VHD", 10);
    base.names[0].name_space = 2;
    base.attribute_list = true;
    RecordSpec ext;
    ext.number = ext_number;
    ext.base_record = 40;
    ext.names = {{u"very long disk name.vhdx", 30, 1}};
    RecordSpec dos_ext;  // another short name elsewhere changes nothing
    dos_ext.number = 50;
    dos_ext.base_record = 40;
    dos_ext.names = {{u"OTHER~1.VHD", 5, 2}};
    auto with = specs;
    with.insert(with.end(), {base, ext, dos_ext});
    auto got = read_all({}, with);
    ASSERT_TRUE(got.count(40)) << ext_number;
    EXPECT_EQ(got[40].file_name, "very long disk name.vhdx") << ext_number;
    EXPECT_EQ(got[40].parent_record, 30u) << ext_number;
    EXPECT_EQ(got[40].data_size, 10u) << ext_number;
  }
  // A Win32 name in the base stays, whatever the extensions hold.
  RecordSpec base = file_record(40, 5, u"kept.txt", 10);
  base.attribute_list = true;
  RecordSpec ext;
  ext.number = 41;
  ext.base_record = 40;
  ext.names = {{u"second link.txt", 30, 1}};
  auto got = read_all({}, {specs[0], base, ext});
  EXPECT_EQ(got[40].file_name, "kept.txt");
}

TEST(Records, ARecordWhoseOwnNumberDisagreesWithItsSlotIsLeftOut) {
  RecordSpec stale = file_record(31, 5, u"stale.bin", 99);
  stale.raw = [](std::vector<std::uint8_t>& b) { mft::put16(b.data() + 0x2C, 7031); };
  auto got = read_all({}, {file_record(30, 5, u"before", 1), stale, file_record(32, 5, u"after", 2)});
  EXPECT_TRUE(got.count(30));
  EXPECT_FALSE(got.count(31));
  EXPECT_TRUE(got.count(32));
  EXPECT_EQ(got.size(), 2u);
}

TEST(Records, NamesThatCannotBePartOfAPathAreLeftOutAndCounted) {
  std::vector<RecordSpec> specs = {dir_record(30, 5, u"ok"),       file_record(31, 30, u"a\\..\\b.txt", 1),
                                   file_record(32, 30, u"x:y", 2), file_record(33, 30, u"s/t", 3),
                                   dir_record(34, 5, u".."),       file_record(35, 34, u"inside-dotdot", 4),
                                   dir_record(36, 30, u"."),       file_record(37, 30, std::u16string(u"n\0ul", 4), 5),
                                   file_record(38, 30, u"...", 6), file_record(39, 30, u"..x", 7)};
  auto volume = open_image({}, specs);
  ASSERT_TRUE(volume) << volume.error();
  auto read = mft::read_mft_records(*volume);
  ASSERT_TRUE(read) << read.error();
  std::map<std::uint64_t, std::string> names;
  for (auto& r : read->mft_records) names[r.record_number] = r.file_name;
  EXPECT_EQ(names, (std::map<std::uint64_t, std::string>{{30, "ok"}, {35, "inside-dotdot"}, {38, "..."}, {39, "..x"}}));
  EXPECT_EQ(read->unplaceable_names, 6u);
  EXPECT_EQ(read->first_unplaceable_record, 31u);
  EXPECT_EQ(read->record_count, 4u);
  // What lies below a left-out folder has no path either.
  auto paths = mft::rebuild_record_paths(read->mft_records, 'C', {35, 38});
  EXPECT_FALSE(paths.count(35));
  EXPECT_EQ(paths.at(38), "C:\\ok\\...");
  for (std::string_view name : {"\\", "a/b", "c:", ".", ".."}) EXPECT_TRUE(mft::is_unplaceable_name(name)) << name;
  for (std::string_view name : {"...", ".x", "a.b", "名字"}) EXPECT_FALSE(mft::is_unplaceable_name(name)) << name;
  EXPECT_TRUE(mft::is_unplaceable_name(std::string_view("a\0b", 3)));
}

// ---- the table's own layout -------------------------------------------------

std::vector<RecordSpec> numbered_files(std::uint64_t first, std::uint64_t last) {
  std::vector<RecordSpec> out;
  for (std::uint64_t n = first; n <= last; ++n)
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  out.push_back(file_record(n, 5, u"f" + std::u16string(1, u'a' + n % 26), n));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  return out;
}

TEST(TableLayout, FragmentedTableIsReadInFull) {
  Layout layout;
  layout.extents = {{40, 8}, {200, 4}, {100, 8}};  // 4 records per cluster: 80 slots
  auto got = read_all(layout, numbered_files(26, 79));
  EXPECT_EQ(got.size(), 54u);
  EXPECT_TRUE(got.count(79));
  auto volume = open_image(layout, numbered_files(26, 79));
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->mft_extents.size(), 3u);
  EXPECT_EQ(mft::read_mft_records(*volume)->fragment_count, 3u);
}

TEST(TableLayout, SectorsOf4096BytesKeep512ByteUpdateStrides) {
  Layout layout;
  layout.bytes_per_sector = 4096;
  layout.sectors_per_cluster = 1;
  layout.clusters_per_record = 1;  // 4,096-byte records, eight protected strides each
  auto got = read_all(layout, numbered_files(26, 40));
  EXPECT_EQ(got.size(), 15u);
  EXPECT_EQ(got[40].data_size, 40u);
}

TEST(TableLayout, RunsContinuedThroughAnAttributeListAreFollowed) {
  Layout layout;
  layout.extents = {{40, 8}, {200, 4}, {100, 8}};
  layout.runs_in_record0 = 1;  // the second and third runs lie in record 16
  auto volume = open_image(layout, numbered_files(26, 79));
  ASSERT_TRUE(volume) << volume.error();
  std::vector<mft::MftExtent> want = {{40, 8}, {200, 4}, {100, 8}};
  EXPECT_EQ(volume->mft_extents, want);
  EXPECT_EQ(read_all(layout, numbered_files(26, 79)).size(), 54u);
}

TEST(TableLayout, UnusableTableRecordIsAnErrorNotAGuess) {
  Layout layout;
  auto files = numbered_files(26, 30);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> raw;
    bool torn;
    const char* error;
  };
  auto drop_runs = [](std::vector<std::uint8_t>& b) {
    std::size_t o = mft::le16(b.data() + 0x14);
    while (mft::le32(b.data() + o) != 0x80) o += mft::le32(b.data() + o + 4);
    b[o + mft::le16(b.data() + o + 0x20)] = 0x01;  // sparse first run
  };
  auto no_data = [](std::vector<std::uint8_t>& b) {
    std::size_t o = mft::le16(b.data() + 0x14);
    while (mft::le32(b.data() + o) != 0x80) o += mft::le32(b.data() + o + 4);
    mft::put16(b.data() + o, 0x81);
  };
  auto no_signature = [](std::vector<std::uint8_t>& b) { b[0] = 'B'; };
  const Case cases[] = {
      {"bad runs", drop_runs, false, "$MFT data run 列表无效"},
      {"no $DATA", no_data, false, "$MFT 记录 0 缺少 $DATA"},
      {"no signature", no_signature, false, "$MFT 记录 0 无效"},
      {"torn", {}, true, "$MFT 记录 0 无效"},
  };
  for (const auto& c : cases) {
    Image damaged = build_image(layout, files);
    auto& bytes = damaged.blocks.at(16 * 4096);
    std::vector<std::uint8_t> rec(bytes.begin(), bytes.begin() + 1024);
    ASSERT_TRUE(mft::apply_update_sequence(rec, 512));
    if (c.raw) c.raw(rec);
    // Protect again.
    std::uint16_t usn = mft::le16(rec.data() + 0x30);
    for (int i = 0; i < 2; ++i) {
      std::size_t p = 512 * (i + 1);
      rec[0x32 + 2 * i] = rec[p - 2];
      rec[0x33 + 2 * i] = rec[p - 1];
      mft::put16(rec.data() + p - 2, c.torn && i == 1 ? usn + 1 : usn);
    }
    std::copy(rec.begin(), rec.end(), bytes.begin());
    auto volume = mft::open_ntfs_volume(std::make_unique<SparseDevice>(std::make_shared<Image>(damaged)));
    ASSERT_FALSE(volume) << c.what;
    EXPECT_EQ(volume.error(), c.error) << c.what;
  }
}

// Writes `runs` (and the allocation they claim) into record 0 of `image`.
Result<mft::NtfsVolume> open_with_runs(const Image& image, std::vector<std::uint8_t> runs, std::uint64_t allocated) {
  Image copy = image;
  auto& bytes = copy.blocks.at(16 * 4096);
  std::vector<std::uint8_t> rec(bytes.begin(), bytes.begin() + 1024);
  EXPECT_TRUE(mft::apply_update_sequence(rec, 512));
  std::size_t o = mft::le16(rec.data() + 0x14);
  while (mft::le32(rec.data() + o) != 0x80) o += mft::le32(rec.data() + o + 4);
  std::size_t m = o + mft::le16(rec.data() + o + 0x20);
  // $DATA is record 0's last attribute: it grows to hold the runs.
  std::copy(runs.begin(), runs.end(), rec.begin() + static_cast<std::ptrdiff_t>(m));
  std::size_t length = (m - o + runs.size() + 7) & ~std::size_t{7};
  mft::put16(rec.data() + o + 4, static_cast<std::uint16_t>(length));
  for (int i = 0; i < 4; ++i) rec[o + length + i] = 0xFF;
  for (int i = 0; i < 8; ++i) rec[o + 0x28 + i] = static_cast<std::uint8_t>(allocated >> (8 * i));
  std::uint16_t usn = mft::le16(rec.data() + 0x30);
  for (int i = 0; i < 2; ++i) {
    std::size_t p = 512 * (i + 1);
    rec[0x32 + 2 * i] = rec[p - 2];
    rec[0x33 + 2 * i] = rec[p - 1];
    mft::put16(rec.data() + p - 2, usn);
  }
  std::copy(rec.begin(), rec.end(), bytes.begin());
  return mft::open_ntfs_volume(std::make_unique<SparseDevice>(std::make_shared<Image>(copy)));
}

TEST(TableLayout, RunListsThatRepeatOverlapOrLeaveTheVolumeAreRefused) {
  Layout layout;
  layout.extents = {{16, 8}};
  layout.total_clusters = 30;
  Image image = build_image(layout, numbered_files(26, 31));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> runs;
    std::uint64_t allocated_clusters;
    const char* error;
  };
  const Case cases[] = {
      {"the one run, listed 40 times",
       [] {
         std::vector<std::uint8_t> r = {0x11, 8, 16};
         for (int i = 1; i < 40; ++i) r.insert(r.end(), {0x11, 8, 0});
         r.push_back(0);
         return r;
       }(),
       8, "$MFT data run 超出分配大小"},
      {"repeated, with an allocation to match", {0x11, 8, 16, 0x11, 8, 0, 0}, 16, "$MFT data run 重叠"},
      {"overlapping", {0x11, 8, 16, 0x11, 4, 4, 0}, 12, "$MFT data run 重叠"},
      {"the second run inside the first, listed backwards", {0x11, 4, 20, 0x11, 8, 0xFC, 0}, 12, "$MFT data run 重叠"},
      {"starting past the volume's end", {0x11, 8, 16, 0x21, 8, 0x00, 0x10, 0}, 16, "$MFT data run 超出卷范围"},
  };
  for (const auto& c : cases) {
    auto volume = open_with_runs(image, c.runs, c.allocated_clusters * 4096);
    ASSERT_FALSE(volume) << c.what;
    EXPECT_EQ(volume.error(), c.error) << c.what;
  }
  auto huge = open_with_runs(image, {0x16, 0, 0, 0, 0, 0, 1, 16, 0}, std::uint64_t{1} << 52);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "$MFT 大小超出 NTFS 上限");
  // A run that goes on past the volume's end is read up to the end.
  auto clipped = open_with_runs(image, {0x13, 0, 0, 1, 16, 0}, std::uint64_t{1} << 28);
  ASSERT_TRUE(clipped) << clipped.error();
  EXPECT_EQ(clipped->mft_extents, (std::vector<mft::MftExtent>{{16, std::uint64_t{1} << 16}}));
  auto read = mft::read_mft_records(*clipped);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->mft_records.size(), 6u);
}

TEST(TableLayout, AClippedExtentKeepsTheNumbersAndParentsOfTheExtentsAfterIt) {
  // Records 0-63 at clusters 100-115, of which the volume holds 100-107;
  // records 64-95 at clusters 16-23.
  Layout layout;
  layout.extents = {{100, 16}, {16, 8}};
  layout.total_clusters = 108;
  std::vector<RecordSpec> specs = {dir_record(27, 5, u"early"), file_record(26, 27, u"in-first", 1),
                                   file_record(40, 5, u"lost", 1), dir_record(70, 27, u"Folder")};
  for (std::uint64_t n = 71; n < 80; ++n)
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  specs.push_back(file_record(n, 70, u"f" + std::u16string(1, u'a' + (n - 71)), n));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  auto volume = open_image(layout, specs);
  ASSERT_TRUE(volume) << volume.error();
  auto read = mft::read_mft_records(*volume);
  ASSERT_TRUE(read) << read.error();
  std::set<std::uint64_t> wanted;
  for (auto& r : read->mft_records) wanted.insert(r.record_number);
  EXPECT_EQ(wanted, (std::set<std::uint64_t>{26, 27, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79}));
  auto paths = mft::rebuild_record_paths(read->mft_records, 'C', {wanted.begin(), wanted.end()});
  EXPECT_EQ(paths.at(79), "C:\\early\\Folder\\fi");
  EXPECT_EQ(paths.at(26), "C:\\early\\in-first");
}

TEST(TableLayout, AnAttributeListOutsideRecord0IsReadInWholeSectors) {
  // 4,096-byte sectors and 1,024-byte records: record 0, the list (90 bytes,
  // in a cluster of its own) and the extension record all need reads
  // rounded out to the sector and cut back.
  Layout layout;
  layout.bytes_per_sector = 4096;
  layout.sectors_per_cluster = 1;
  layout.extents = {{40, 8}, {200, 4}, {100, 8}};
  layout.runs_in_record0 = 1;
  layout.list_cluster = 300;
  layout.total_clusters = 320;
  auto files = numbered_files(26, 79);
  auto image = std::make_shared<Image>(build_image(layout, files));
  auto volume =
      mft::open_ntfs_volume(std::make_unique<SectorAlignedDevice>(std::make_unique<SparseDevice>(image), 4096));
  ASSERT_TRUE(volume) << volume.error();
  EXPECT_EQ(volume->mft_extents, (std::vector<mft::MftExtent>{{40, 8}, {200, 4}, {100, 8}}));
  auto read = mft::read_mft_records(*volume);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->mft_records.size(), 54u);
  EXPECT_EQ(read->mft_records.back().record_number, 79u);

  // The same table read byte-exact would be refused by such a device.
  auto unaligned = std::make_unique<SectorAlignedDevice>(std::make_unique<SparseDevice>(image), 4096);
  std::vector<std::uint8_t> one_record(1024);
  EXPECT_FALSE(unaligned->read_at(40 * 4096, one_record));
  EXPECT_TRUE(mft::read_aligned(*unaligned, 40 * 4096 + 26 * 1024, one_record, 4096));
  EXPECT_EQ(mft::le32(one_record.data() + 0x2C), 26u);
}

TEST(TableLayout, ShortReadsFailTheReadInsteadOfParsingStaleBytes) {
  Layout layout;
  layout.extents = {{16, 8}, {100, 8}};
  layout.total_clusters = 120;
  auto files = numbered_files(26, 63);
  auto image = std::make_shared<Image>(build_image(layout, files));
  // The device ends in the middle of the second extent.
  auto volume = mft::open_ntfs_volume(std::make_unique<SparseDevice>(image, 104 * 4096));
  ASSERT_TRUE(volume) << volume.error();
  auto read = mft::read_mft_records(*volume);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().rfind("读取 $MFT data run 失败: ", 0), 0u) << read.error();

  auto boot = mft::open_ntfs_volume(std::make_unique<SparseDevice>(image, 100));
  ASSERT_FALSE(boot);
  EXPECT_EQ(boot.error().rfind("读取 NTFS 引导扇区失败: ", 0), 0u) << boot.error();
}

// ---- the read spread over the task pool ----------------------------------------

// What a read shows its caller, in the order it shows it: each record handed
// out, each step, and the read's answer.
std::vector<std::string> read_log(const mft::NtfsVolume& volume, const mft::ReadSpread& spread,
                                  std::uint64_t cancel_at = 0, const mft::RecordFilter& keep = {},
                                  const mft::RecordFilter& shown = {}) {
  std::vector<std::string> log;
  auto read = mft::read_mft_records(
      volume,
      [&](std::uint64_t slots) {
        log.push_back("step " + std::to_string(slots));
        return slots == cancel_at;
      },
      keep,
      [&](mft::MftRecord& r) {
        if (shown && !shown(r)) return;
        log.push_back(std::to_string(r.record_number) + " " + r.file_name + " " + std::to_string(r.parent_record) +
                      " " + std::to_string(r.data_size) + " " + std::to_string(r.modified_secs) + " " +
                      std::to_string(r.is_directory) + std::to_string(r.has_size));
      },
      spread);
  if (!read) {
    log.push_back("error " + read.error());
  } else {
    log.push_back("records " + std::to_string(read->record_count) + " unplaceable " +
                  std::to_string(read->unplaceable_names) + " first " + std::to_string(read->first_unplaceable_record));
  }
  return log;
}

// Bases, their extension records on either side and far away, a torn
// record, names that cannot be placed, and (with 512-byte clusters) a record
// split between two extents.
std::vector<RecordSpec> straddling_records() {
  std::vector<RecordSpec> specs = {dir_record(26, 5, u"top"), dir_record(27, 26, u"sub")};
  for (std::uint64_t n = 28; n <= 80; ++n) specs.push_back(file_record(n, n % 2 ? 26 : 27, u"file", n * 1000));
  auto at = [&](std::uint64_t n) -> RecordSpec& { return specs[n - 26]; };
  at(40) = file_record(40, 5, u"VERYLO~1.VHD", 0);
  at(40).names[0].name_space = 2;
  at(40).streams.clear();
  at(40).attribute_list = true;
  at(29) = RecordSpec{};  // the long name, before its base
  at(29).number = 29;
  at(29).base_record = 40;
  at(29).names = {{u"very long disk name.vhdx", 27, 1}};
  at(47) = RecordSpec{};  // the size, after it
  at(47).number = 47;
  at(47).base_record = 40;
  at(47).streams = {{u"", 123'456'789, false, 0}};
  at(55) = RecordSpec{};  // another short name changes nothing
  at(55).number = 55;
  at(55).base_record = 40;
  at(55).names = {{u"OTHER~1.VHD", 5, 2}};
  at(44) = file_record(44, 5, u"", 0);  // a base with nothing of its own
  at(44).names.clear();
  at(44).streams.clear();
  at(44).attribute_list = true;
  at(79) = RecordSpec{};
  at(79).number = 79;
  at(79).base_record = 44;
  at(79).names = {{u"named far away.bin", 26, 1}};
  at(79).streams = {{u"", 777, false}};
  at(33).torn = true;
  at(36).names[0].text = u"a\\b";
  at(60).names[0].text = u"..";
  at(30).names[0].text = u"split between extents";
  return specs;
}

TEST(ParallelRead, RecordsAcrossPieceEdgesComeOutAsFromOneWorker) {
  struct Case {
    const char* what;
    Layout layout;
    std::uint64_t device_sector;  // 0: reads of any alignment
    const char* totals;
  };
  Layout split;  // 512-byte clusters: record 30 straddles the first two extents
  split.sectors_per_cluster = 1;
  split.extents = {{40, 61}, {200, 41}, {400, 60}};
  Layout big_sectors;  // 4,096-byte sectors: pieces of three records end inside a sector
  big_sectors.bytes_per_sector = 4096;
  big_sectors.sectors_per_cluster = 1;
  big_sectors.clusters_per_record = -10;
  const Case cases[] = {{"512-byte clusters, three extents", split, 0, "records 47 unplaceable 2 first 36"},
                        {"4,096-byte sectors read whole", big_sectors, 4096, "records 48 unplaceable 2 first 36"}};
  const mft::ReadSpread one_worker{1 << 24, 1 << 24, 0, 1};
  const mft::ReadSpread spreads[] = {{3 * 1024, 1024, 7, 1}, {3 * 1024, 1024, 7, 3}, {7 * 1024, 2 * 1024, 3, 2},
                                     {5000, 3000, 7, 3},     {1024, 1024, 2, 4},     {}};
  for (const auto& c : cases) {
    auto image = std::make_shared<Image>(build_image(c.layout, straddling_records()));
    auto open = [&] {
      std::unique_ptr<mft::VolumeDevice> device = std::make_unique<SparseDevice>(image);
      if (c.device_sector) device = std::make_unique<SectorAlignedDevice>(std::move(device), c.device_sector);
      return mft::open_ntfs_volume(std::move(device));
    };
    auto volume = open();
    ASSERT_TRUE(volume) << c.what << ": " << volume.error();
    auto want = read_log(*volume, one_worker);
    // What the cases are made to show is there to be seen.
    auto has = [&](std::string_view start) {
      return std::any_of(want.begin(), want.end(), [&](const std::string& line) { return line.starts_with(start); });
    };
    EXPECT_TRUE(has("40 very long disk name.vhdx 27 123456789 ")) << c.what;
    EXPECT_TRUE(has("44 named far away.bin 26 777 ")) << c.what;
    EXPECT_EQ(want.back(), c.totals) << c.what;
    for (const auto& spread : spreads) {
      for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(read_log(*volume, spread), want)
            << c.what << ", pieces of " << spread.read_bytes << " bytes, parts of " << spread.part_bytes << ", "
            << spread.readers << " readers";
      }
    }
  }
}

TEST(ParallelRead, StepsAndCancelFallBetweenTheSameRecords) {
  Layout layout;
  layout.slots = 250'004;
  std::vector<RecordSpec> specs;
  // Records just before and after each step, and further on inside the same
  // read piece, where a step taken late would show.
  for (std::uint64_t n :
       {26, 99'998, 99'999, 100'000, 100'001, 100'500, 101'000, 110'000, 199'999, 200'000, 200'700, 205'000, 250'003}) {
    specs.push_back(file_record(n, 5, u"f" + std::u16string(1, u'a' + n % 26), n));
  }
  RecordSpec base = file_record(100'002, 5, u"BASE~1.BIN", 0);  // completed from before the step
  base.names[0].name_space = 2;
  base.streams.clear();
  base.attribute_list = true;
  RecordSpec ext;
  ext.number = 99'990;
  ext.base_record = 100'002;
  ext.names = {{u"base with a long name.bin", 5, 1}};
  ext.streams = {{u"", 5, false}};
  specs.push_back(base);
  specs.push_back(ext);
  auto volume = open_image(layout, specs);
  ASSERT_TRUE(volume) << volume.error();
  const mft::ReadSpread one_worker{1 << 24, 1 << 24, 0, 1};
  const mft::ReadSpread spreads[] = {
      {999 * 1024, 37 * 1024, 7, 3}, {100'000 * 1024, 1000 * 1024, 3, 2}, {999 * 1024, 37 * 1024, 7, 1}, {}};
  for (std::uint64_t cancel_at : {0, 200'000}) {
    auto want = read_log(*volume, one_worker, cancel_at);
    ASSERT_GE(want.size(), 2u);
    EXPECT_EQ(want.back(), cancel_at ? "error 扫描已取消" : "records 14 unplaceable 0 first 0");
    for (const auto& spread : spreads) {
      EXPECT_EQ(read_log(*volume, spread, cancel_at), want)
          << "pieces of " << spread.read_bytes << ", cancel at " << cancel_at;
    }
    // Records left out by a filter, on both sides of a step and the one
    // completed last: the steps stay where they were.
    auto keep = [](const mft::MftRecord& r) { return r.record_number % 2 == 0; };
    auto kept = read_log(*volume, one_worker, cancel_at, {}, keep);
    ASSERT_LT(kept.size(), want.size());
    for (const auto& spread : spreads) {
      EXPECT_EQ(read_log(*volume, spread, cancel_at, keep), kept)
          << "filtered, pieces of " << spread.read_bytes << ", cancel at " << cancel_at;
    }
  }
}

// A filter leaves out what it refuses and nothing else: the records it lets
// through, the steps and the totals come as without it, whatever the spread;
// a record completed from extension records is judged by its whole name.
TEST(ParallelRead, AFilterLeavesOutOnlyTheRecordsItRefuses) {
  Layout layout;
  layout.sectors_per_cluster = 1;
  layout.extents = {{40, 61}, {200, 41}, {400, 60}};
  auto volume = open_image(layout, straddling_records());
  ASSERT_TRUE(volume) << volume.error();
  auto keep = [](const mft::MftRecord& r) {
    return r.is_directory || r.file_name.ends_with(".vhdx") || r.record_number % 3 == 0;
  };
  const mft::ReadSpread one_worker{1 << 24, 1 << 24, 0, 1};
  auto whole = read_log(*volume, one_worker);
  // The same read, the records the filter refuses hidden after the fact.
  auto want = read_log(*volume, one_worker, 0, {}, keep);
  ASSERT_LT(want.size(), whole.size());
  EXPECT_TRUE(std::any_of(want.begin(), want.end(),
                          [](const std::string& line) { return line.starts_with("40 very long disk name.vhdx 27 "); }));
  EXPECT_EQ(want.back(), whole.back());
  const mft::ReadSpread spreads[] = {one_worker, {3 * 1024, 1024, 7, 3}, {5000, 3000, 7, 3}, {1024, 1024, 2, 4}, {}};
  for (const auto& spread : spreads) {
    EXPECT_EQ(read_log(*volume, spread, 0, keep), want) << "pieces of " << spread.read_bytes;
  }
}

// Fails every read from `broken` on; the first failing read answers late,
// so reads of later pieces fail before it.
class BrokenFromDevice final : public mft::VolumeDevice {
 public:
  BrokenFromDevice(std::shared_ptr<const Image> image, std::uint64_t broken) : inner_(image), broken_(broken) {}
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset + out.size() <= broken_) return inner_.read_at(offset, out);
    if (offset <= broken_) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return err("坏扇区 " + std::to_string(offset));
  }

 private:
  SparseDevice inner_;
  std::uint64_t broken_;
};

TEST(ParallelRead, AFailedReadEndsTheRecordsWhereOneReaderWould) {
  Layout layout;
  auto image = std::make_shared<Image>(build_image(layout, numbered_files(26, 400)));
  // Record 200 of the table (at cluster 16) cannot be read, nor anything after it.
  auto volume = mft::open_ntfs_volume(std::make_unique<BrokenFromDevice>(image, 16 * 4096 + 200 * 1024));
  ASSERT_TRUE(volume) << volume.error();
  const mft::ReadSpread one_worker{8 * 1024, 8 * 1024, 0, 1};
  auto want = read_log(*volume, one_worker);
  ASSERT_GE(want.size(), 100u);
  EXPECT_EQ(want.back(), "error 读取 $MFT data run 失败: 坏扇区 " + std::to_string(16 * 4096 + 200 * 1024));
  for (const auto& spread : {mft::ReadSpread{8 * 1024, 2 * 1024, 3, 3}, mft::ReadSpread{8 * 1024, 8 * 1024, 7, 4}}) {
    EXPECT_EQ(read_log(*volume, spread), want) << spread.readers << " readers";
  }
}

// Reads of an image file from more threads than the device keeps handles
// for: each read gets the bytes at its own offset, whatever the others do.
TEST(ParallelRead, ReadsOfOneDeviceFromManyThreadsEachGetTheirOwnBytes) {
  FixtureDir dir("device");
  constexpr std::size_t k_words = 1 << 19;  // 4 MiB, each 8-byte word its own offset
  {
    std::vector<std::uint64_t> words(k_words);
    for (std::size_t i = 0; i < k_words; ++i) words[i] = i * 8;
    std::ofstream out(dir / "image.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(k_words * 8));
    ASSERT_TRUE(out.good());
  }
  auto device = mft::open_volume_device(dir / "image.bin");
  ASSERT_TRUE(device) << device.error();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      std::uint64_t seed = t * 7919 + 1;
      std::vector<std::uint8_t> bytes;
      for (int i = 0; i < 60; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        std::uint64_t length = 4096 * (1 + (seed >> 40) % 64);
        std::uint64_t offset = 4096 * ((seed >> 20) % (k_words * 8 / 4096 - 64));
        bytes.assign(static_cast<std::size_t>(length), 0xCD);
        if (!(*device)->read_at(offset, bytes)) {
          ++wrong;
          continue;
        }
        for (std::uint64_t at = 0; at < length; at += 8) {
          if (mft::le64(bytes.data() + at) != offset + at) {
            ++wrong;
            break;
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // A read past the end fails rather than giving stale bytes.
  std::vector<std::uint8_t> tail(8192);
  EXPECT_FALSE((*device)->read_at(k_words * 8 - 4096, tail));
}

// ---- progress, cancel and scale ----------------------------------------------

TEST(ReaderProgress, StepRunsEvery100000SlotsAndStopsTheRead) {
  Layout layout;
  layout.slots = 250'000;
  std::vector<RecordSpec> files = numbered_files(26, 40);
  files.push_back(file_record(249'999, 5, u"last", 9));
  auto image = std::make_shared<Image>(build_image(layout, files));

  auto volume = mft::open_ntfs_volume(std::make_unique<SparseDevice>(image));
  ASSERT_TRUE(volume) << volume.error();
  std::vector<std::uint64_t> steps;
  auto read = mft::read_mft_records(*volume, [&](std::uint64_t slots) {
    steps.push_back(slots);
    return false;
  });
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(steps, (std::vector<std::uint64_t>{100'000, 200'000}));
  EXPECT_EQ(read->mft_records.size(), 16u);
  EXPECT_EQ(read->mft_records.back().record_number, 249'999u);

  steps.clear();
  std::atomic<bool> cancel{true};  // set before the read: still parses up to the first step
  read = mft::read_mft_records(*volume, [&](std::uint64_t slots) {
    steps.push_back(slots);
    return cancel.load();
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "扫描已取消");
  EXPECT_EQ(steps, (std::vector<std::uint64_t>{100'000}));

  // Fewer than 100,000 slots (whole clusters of four records): never a step.
  Layout small;
  small.slots = 99'996;
  auto volume2 = open_image(small, numbered_files(26, 30));
  ASSERT_TRUE(volume2);
  steps.clear();
  read = mft::read_mft_records(*volume2, [&](std::uint64_t slots) {
    steps.push_back(slots);
    return true;
  });
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(steps.empty());
}

TEST(ReaderProgress, EmptyChunkListAnswersAtOnce) {
  auto volume = open_image({}, numbered_files(26, 27));
  ASSERT_TRUE(volume);
  volume->mft_extents = {{16, 0}};
  auto read = mft::read_mft_records(*volume);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->mft_records.empty());
  EXPECT_EQ(read->fragment_count, 1u);
}

}  // namespace
}  // namespace marsolin::testing::ntfs
