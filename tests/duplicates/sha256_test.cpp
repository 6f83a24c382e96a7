#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace marsolin::platform {
namespace {

std::string digest_of(const std::string& text, std::size_t chunk) {
  auto sha = Sha256::start();
  EXPECT_TRUE(sha) << sha.error();
  std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  while (!all.empty()) {
    auto part = all.first(std::min(chunk, all.size()));
    EXPECT_TRUE(sha->update(part));
    all = all.subspan(part.size());
  }
  auto d = sha->finish();
  EXPECT_TRUE(d) << d.error();
  return to_hex(*d);
}

// The published test vectors, fed whole and in uneven pieces.
TEST(Sha256, StandardVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(digest_of(c.input, c.input.size() + 1), c.digest) << c.input.size();
    EXPECT_EQ(digest_of(c.input, 7), c.digest) << c.input.size();
  }
}

TEST(Sha256, FinishedDigestRefusesMore) {
  auto sha = Sha256::start();
  ASSERT_TRUE(sha);
  ASSERT_TRUE(sha->finish());
  EXPECT_FALSE(sha->update({}));
  EXPECT_FALSE(sha->finish());
}

}  // namespace
}  // namespace marsolin::platform
