// Each instruction set's code of the BLAKE3 C implementation that this
// processor can run, forced in turn: the dispatcher otherwise runs only the
// widest, and the machines the program meets mostly have another. Built
// apart from the program (BLAKE3_TESTING opens the dispatcher's choice), so
// this program links that build alone.
#include <blake3.h>
#include <gtest/gtest.h>

#include <string>

#include "blake3_vectors.h"

// The dispatcher's feature bits, as blake3_dispatch.c numbers them.
extern "C" {
extern unsigned g_cpu_features;
unsigned get_cpu_features(void);
}

namespace {

using marsolin::testing::blake3_vector_input;
using marsolin::testing::hex_of;
using marsolin::testing::k_blake3_vectors;

constexpr unsigned k_sse2 = 1u << 0, k_ssse3 = 1u << 1, k_sse41 = 1u << 2, k_avx = 1u << 3, k_avx2 = 1u << 4,
                   k_avx512f = 1u << 5, k_avx512vl = 1u << 6, k_undefined = 1u << 30;

struct InstructionSet {
  const char* name;
  unsigned features;
};

const InstructionSet k_sets[] = {
    {"portable", 0},
    {"sse2", k_sse2},
    {"sse41", k_sse2 | k_ssse3 | k_sse41},
    {"avx2", k_sse2 | k_ssse3 | k_sse41 | k_avx | k_avx2},
    {"avx512", k_sse2 | k_ssse3 | k_sse41 | k_avx | k_avx2 | k_avx512f | k_avx512vl},
};

std::string digest_in_pieces(const std::vector<std::uint8_t>& input, std::size_t piece) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    blake3_hasher_update(&hasher, input.data() + at, std::min(piece, input.size() - at));
  }
  std::uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, out, sizeof out);
  return hex_of(out);
}

class Blake3Paths : public ::testing::TestWithParam<InstructionSet> {
 protected:
  void TearDown() override { g_cpu_features = k_undefined; }
};

TEST_P(Blake3Paths, PublishedVectors) {
  g_cpu_features = k_undefined;
  const unsigned here = get_cpu_features();
  if ((here & GetParam().features) != GetParam().features) GTEST_SKIP() << "this processor lacks " << GetParam().name;
  g_cpu_features = GetParam().features;
  for (const auto& v : k_blake3_vectors) {
    const auto input = blake3_vector_input(v.length);
    EXPECT_EQ(digest_in_pieces(input, v.length + 1), v.digest) << v.length << " bytes whole";
    EXPECT_EQ(digest_in_pieces(input, 1025), v.digest) << v.length << " bytes in pieces of 1025";
  }
  EXPECT_EQ(g_cpu_features, GetParam().features);
}

INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, Blake3Paths, ::testing::ValuesIn(k_sets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
