#pragma once
// SHA-256 through the system's own provider (BCrypt).
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace marsolin::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  // A fresh digest; fails only when the provider cannot be opened.
  static Result<Sha256> start();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  Result<void> update(std::span<const std::uint8_t> bytes);
  // Ends the digest; the object is spent afterwards.
  Result<Sha256Digest> finish();

 private:
  explicit Sha256(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// 64 lower-case hexadecimal digits.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace marsolin::platform
