#pragma once
// SipHash-1-3 with a 128-bit key: one compression round per 8-byte block,
// three finalisation rounds, a 64-bit result.
#include <cstdint>
#include <string_view>

namespace marsolin {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::string_view bytes);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // bytes not yet making a whole block, least significant first
  unsigned tail_len_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace marsolin
