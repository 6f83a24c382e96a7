#pragma once
// SHA-256 computed in the process: with the processor's SHA instructions
// where it has them (Wine's provider hashes several times slower than a
// duplicate search reads), in portable code otherwise.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace marsolin::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  // A fresh digest on the fastest code this processor runs.
  static Result<Sha256> start();
  // A fresh digest on the portable code, whatever the processor (what a
  // machine without SHA instructions runs; tests compare the two).
  static Sha256 start_portable();

  Result<void> update(std::span<const std::uint8_t> bytes);
  // Ends the digest; the object is spent afterwards.
  Result<Sha256Digest> finish();

  // Whether start() uses the processor's SHA instructions.
  static bool uses_cpu_instructions();

 private:
  using Compress = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
  explicit Sha256(Compress compress);

  Compress compress_;
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
  bool spent_ = false;
};

// 64 lower-case hexadecimal digits.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace marsolin::platform
