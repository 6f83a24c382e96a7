// BLAKE3 through the platform's digest, and the content digest of either
// kind over files and copies.
#include "platform/blake3_digest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <random>

#include "blake3_vectors.h"
#include "platform/content_digest.h"
#include "platform/handle.h"
#include "platform/sha256.h"
#include "support/fixture.h"

namespace marsolin::platform {
namespace {

using testing::blake3_vector_input;
using testing::FixtureDir;
using testing::hex_of;
using testing::k_blake3_vectors;
using testing::make_dir_link;
namespace fs = std::filesystem;

// The digest of `bytes` fed in pieces of the given sizes, taken in turn and
// repeated; one size as large as the input feeds it whole.
std::string blake3_in_pieces(std::span<const std::uint8_t> bytes, std::vector<std::size_t> sizes) {
  auto digest = Blake3::start();
  EXPECT_TRUE(digest) << digest.error();
  for (std::size_t i = 0; !bytes.empty(); ++i) {
    auto piece = bytes.first(std::min(sizes[i % sizes.size()], bytes.size()));
    EXPECT_TRUE(digest->update(piece));
    bytes = bytes.subspan(piece.size());
  }
  auto done = digest->finish();
  EXPECT_TRUE(done) << done.error();
  return done ? hex_of(*done) : std::string();
}

std::vector<std::uint8_t> random_bytes(std::size_t length) {
  std::mt19937 gen(251);
  std::vector<std::uint8_t> bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  testing::write_text(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(Blake3, PublishedVectors) {
  for (const auto& v : k_blake3_vectors) {
    const auto input = blake3_vector_input(v.length);
    EXPECT_EQ(blake3_in_pieces(input, {v.length + 1}), v.digest) << v.length << " bytes whole";
    EXPECT_EQ(blake3_in_pieces(input, {7}), v.digest) << v.length << " bytes in pieces of 7";
  }
}

// Pieces that end inside a block, on a block, on a chunk (1024 bytes) and
// across the batches the SIMD code takes at once give the one digest.
TEST(Blake3, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  const auto input = random_bytes((1u << 20) + 3);
  const std::string whole = blake3_in_pieces(input, {input.size()});
  const std::vector<std::vector<std::size_t>> cuts = {
      {1}, {63}, {64}, {65}, {1023}, {1024}, {1025}, {16 * 1024 + 1}, {1, 1024, 3, 65536, 64, 100'000, 5}};
  for (const auto& sizes : cuts) EXPECT_EQ(blake3_in_pieces(input, sizes), whole) << "first piece " << sizes[0];
  // And the digest depends on every byte.
  auto changed = input;
  changed[changed.size() / 2] ^= 1;
  EXPECT_NE(blake3_in_pieces(changed, {input.size()}), whole);
}

TEST(Blake3, FinishedDigestRefusesMore) {
  auto digest = Blake3::start();
  ASSERT_TRUE(digest);
  ASSERT_TRUE(digest->finish());
  EXPECT_FALSE(digest->update({}));
  EXPECT_FALSE(digest->finish());
}

// Each kind is the digest it names: each as computed in memory.
TEST(ContentDigest, FileDigestOfEachKind) {
  FixtureDir t("content-digest");
  const auto bytes = random_bytes(3 * (1u << 20) + 5);
  write_bytes(t / "data.bin", bytes);

  auto blake3 = digest_of_file(t / "data.bin", DigestKind::blake3);
  ASSERT_TRUE(blake3) << blake3.error();
  EXPECT_EQ(hex_of(*blake3), blake3_in_pieces(bytes, {bytes.size()}));

  auto sha = digest_of_file(t / "data.bin", DigestKind::sha256);
  ASSERT_TRUE(sha) << sha.error();
  auto sha_in_memory = Sha256::start();
  ASSERT_TRUE(sha_in_memory) << sha_in_memory.error();
  ASSERT_TRUE(sha_in_memory->update(bytes));
  EXPECT_EQ(hex_of(*sha), hex_of(sha_in_memory->finish().value()));
  EXPECT_NE(hex_of(*sha), hex_of(*blake3));

  write_bytes(t / "empty.bin", {});
  auto empty = digest_of_file(t / "empty.bin", DigestKind::blake3);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(hex_of(*empty), k_blake3_vectors[0].digest);
}

// A folder, a link and a missing name have no digest, of either kind.
TEST(ContentDigest, NothingButAFileHasADigest) {
  FixtureDir t("content-digest-link");
  testing::write_text(t / "target" / "inside.txt", "inside");
  make_dir_link(t / "target", t / "link");
  for (const fs::path& p : {t / "target", t / "link", t / "missing.bin"}) {
    for (DigestKind kind : {DigestKind::sha256, DigestKind::blake3}) {
      EXPECT_FALSE(digest_of_file(p, kind)) << p.string();
    }
  }
}

// A pour writes what it read, from where the source stands to its end,
// with the digest of those bytes; a digest of the open source from there
// is the same.
TEST(ContentDigest, PourWritesTheRestOfTheSourceWithItsDigest) {
  FixtureDir t("content-digest-pour");
  const auto bytes = random_bytes(2 * (1u << 20) + 17);
  write_bytes(t / "source.bin", bytes);
  constexpr std::size_t k_start = 1000;

  for (DigestKind kind : {DigestKind::blake3, DigestKind::sha256}) {
    const fs::path copy = t / (kind == DigestKind::blake3 ? "blake3.bin" : "sha256.bin");
    unique_handle in(
        ::CreateFileW((t / "source.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    unique_handle out(::CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(in && out);
    ASSERT_NE(::SetFilePointer(in.get(), k_start, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ContentDigest digest{};
    EXPECT_EQ(pour_with_digest(in.get(), out.get(), kind, digest), 0u);
    out.reset();

    const std::string written = testing::read_text(copy);
    const std::span<const std::uint8_t> rest = std::span(bytes).subspan(k_start);
    ASSERT_EQ(written.size(), rest.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), reinterpret_cast<const std::uint8_t*>(written.data())));
    auto again = digest_of_file(copy, kind);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(hex_of(digest), hex_of(*again));
    // Read again from the same place, without writing.
    ASSERT_NE(::SetFilePointer(in.get(), k_start, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ContentDigest read_again{};
    EXPECT_EQ(digest_of_open_file(in.get(), kind, read_again), 0u);
    EXPECT_EQ(hex_of(read_again), hex_of(digest));
  }
}

}  // namespace
}  // namespace marsolin::platform
