#pragma once
// BLAKE3 through its official C implementation, which picks the widest
// instruction set the processor has: the content digest of folder moves,
// several times faster than SHA-256 through the system's provider.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/result.h"

namespace marsolin::platform {

using Blake3Digest = std::array<std::uint8_t, 32>;

class Blake3 {
 public:
  // A fresh digest; fails only when memory for its state cannot be had.
  static Result<Blake3> start();
  Blake3(Blake3&& other) noexcept;
  Blake3& operator=(Blake3&& other) noexcept;
  Blake3(const Blake3&) = delete;
  Blake3& operator=(const Blake3&) = delete;
  ~Blake3();

  Result<void> update(std::span<const std::uint8_t> bytes);
  // Ends the digest; the object is spent afterwards.
  Result<Blake3Digest> finish();

 private:
  struct State;
  explicit Blake3(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace marsolin::platform
