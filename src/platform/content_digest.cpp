#include "platform/content_digest.h"

#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/file_digest.h"
#include "platform/handle.h"

namespace marsolin::platform {

static_assert(std::is_same_v<ContentDigest, Sha256Digest> && std::is_same_v<ContentDigest, Blake3Digest>);

namespace {

// Reads `in` to its end through the thread's copy chunk, each piece into
// the digest and then to `take`; 0 or the system's code.
template <typename Take>
DWORD read_all(HANDLE in, ContentHasher& hasher, Take take) {
  std::vector<std::uint8_t>& buffer = copy_chunk();
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return ::GetLastError();
    if (got == 0) return 0;
    const std::span<const std::uint8_t> piece(buffer.data(), got);
    if (!hasher.update(piece)) return ERROR_GEN_FAILURE;
    if (DWORD code = take(piece)) return code;
  }
}

}  // namespace

Result<ContentHasher> ContentHasher::start(DigestKind kind) {
  if (kind == DigestKind::blake3) {
    auto blake3 = Blake3::start();
    if (!blake3) return std::move(blake3).take_error();
    return ContentHasher(std::move(blake3).value());
  }
  auto sha = Sha256::start();
  if (!sha) return std::move(sha).take_error();
  return ContentHasher(std::move(sha).value());
}

Result<void> ContentHasher::update(std::span<const std::uint8_t> bytes) {
  return std::visit([&](auto& hasher) { return hasher.update(bytes); }, hasher_);
}

Result<ContentDigest> ContentHasher::finish() {
  return std::visit([](auto& hasher) -> Result<ContentDigest> { return hasher.finish(); }, hasher_);
}

unsigned long pour_with_digest(HANDLE in, HANDLE out, DigestKind kind, ContentDigest& digest) {
  auto hasher = ContentHasher::start(kind);
  if (!hasher) return ERROR_GEN_FAILURE;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(in, &size) && size.QuadPart > static_cast<LONGLONG>(copy_chunk().size())) {
    // One allocation up front: a large file lies in fewer pieces.
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize = size;
    (void)::SetFileInformationByHandle(out, FileAllocationInfo, &room, sizeof room);
  }
  DWORD code = read_all(in, *hasher, [&](std::span<const std::uint8_t> piece) -> DWORD {
    while (!piece.empty()) {
      DWORD written = 0;
      if (!::WriteFile(out, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr)) return ::GetLastError();
      piece = piece.subspan(written);
    }
    return 0;
  });
  if (code != 0) return code;
  auto finished = hasher->finish();
  if (!finished) return ERROR_GEN_FAILURE;
  digest = *finished;
  return 0;
}

unsigned long digest_of_open_file(HANDLE in, DigestKind kind, ContentDigest& digest) {
  auto hasher = ContentHasher::start(kind);
  if (!hasher) return ERROR_GEN_FAILURE;
  if (DWORD code = read_all(in, *hasher, [](std::span<const std::uint8_t>) -> DWORD { return 0; })) return code;
  auto finished = hasher->finish();
  if (!finished) return ERROR_GEN_FAILURE;
  digest = *finished;
  return 0;
}

Result<ContentDigest> digest_of_file(const std::filesystem::path& path, DigestKind kind) {
  unsigned long code = 0;
  unique_handle in = open_plain_file_to_read(path, code);
  if (!in) return err(os_error_text(code));
  ContentDigest digest{};
  if (unsigned long failed = digest_of_open_file(in.get(), kind, digest)) return err(os_error_text(failed));
  return digest;
}

Result<DataDigest> data_digest_of_file(const std::filesystem::path& path, DigestKind kind) {
  auto digest = digest_of_file(path, kind);
  if (!digest) return std::move(digest).take_error();
  return DataDigest{kind, *digest};
}

std::optional<ContentDigest> digest_from_hex(std::string_view hex) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  ContentDigest out{};
  if (hex.size() != out.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = value(hex[2 * i]), low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return out;
}

}  // namespace marsolin::platform
