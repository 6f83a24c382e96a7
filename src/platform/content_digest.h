#pragma once
// The digest a copy takes of the data it carries, of either kind: SHA-256
// through the system's provider, or BLAKE3, many times faster. Both are 32
// bytes, so whatever keeps one keeps its kind beside it.
#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "platform/blake3_digest.h"
#include "platform/sha256.h"

namespace marsolin::platform {

enum class DigestKind { sha256, blake3 };

// The bytes of either kind: the same type as Sha256Digest and Blake3Digest.
using ContentDigest = std::array<std::uint8_t, 32>;

// A file's digest with the kind it was taken as: one of another kind is
// never equal, whatever its bytes.
struct DataDigest {
  DigestKind kind = DigestKind::blake3;
  ContentDigest bytes{};
  bool operator==(const DataDigest&) const = default;
};

// The bytes that to_hex wrote: exactly 64 lower-case hexadecimal digits;
// anything else is none.
std::optional<ContentDigest> digest_from_hex(std::string_view hex);

class ContentHasher {
 public:
  // A fresh digest of the given kind.
  static Result<ContentHasher> start(DigestKind kind);

  Result<void> update(std::span<const std::uint8_t> bytes);
  // Ends the digest; the object is spent afterwards.
  Result<ContentDigest> finish();

 private:
  explicit ContentHasher(std::variant<Sha256, Blake3> hasher) : hasher_(std::move(hasher)) {}
  std::variant<Sha256, Blake3> hasher_;
};

// Writes everything `in` holds from where it stands into `out`, with the
// digest of the bytes read. 0 or the system's code.
unsigned long pour_with_digest(HANDLE in, HANDLE out, DigestKind kind, ContentDigest& digest);

// The digest of what an open file holds from where it stands. 0 or the
// system's code.
unsigned long digest_of_open_file(HANDLE in, DigestKind kind, ContentDigest& digest);

// The digest of a file's data, opened as open_plain_file_to_read opens it
// (no link followed, shared for reading only; a link, folder or encrypted
// file refused).
Result<ContentDigest> digest_of_file(const std::filesystem::path& path, DigestKind kind);
Result<DataDigest> data_digest_of_file(const std::filesystem::path& path, DigestKind kind);

}  // namespace marsolin::platform
