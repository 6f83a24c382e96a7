#include "platform/content_digest.h"

#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/long_path.h"

namespace marsolin::platform {

static_assert(std::is_same_v<ContentDigest, Sha256Digest> && std::is_same_v<ContentDigest, Blake3Digest>);

namespace {

constexpr DWORD k_chunk = 1u << 20;

// Reads `in` to its end, each piece into the digest and then to `take`;
// 0 or the system's code.
template <typename Take>
DWORD read_all(HANDLE in, ContentHasher& hasher, Take take) {
  std::vector<std::uint8_t> buffer(k_chunk);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer.data(), k_chunk, &got, nullptr)) return ::GetLastError();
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

DigestKind ContentHasher::kind() const {
  return std::holds_alternative<Blake3>(hasher_) ? DigestKind::blake3 : DigestKind::sha256;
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
  if (::GetFileSizeEx(in, &size) && size.QuadPart > static_cast<LONGLONG>(k_chunk)) {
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

Result<ContentDigest> digest_of_file(const std::filesystem::path& path, DigestKind kind) {
  unique_handle in(::CreateFileW(long_path_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return err(last_error_text());
  // A link or folder opened as itself is refused, and so is encrypted data.
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(in.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return err(last_error_text());
  }
  if (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    return err(os_error_text(ERROR_CANT_ACCESS_FILE));
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_ENCRYPTED) return err(os_error_text(ERROR_ACCESS_DENIED));
  auto hasher = ContentHasher::start(kind);
  if (!hasher) return std::move(hasher).take_error();
  if (DWORD code = read_all(in.get(), *hasher, [](std::span<const std::uint8_t>) -> DWORD { return 0; })) {
    return err(os_error_text(code));
  }
  return hasher->finish();
}

}  // namespace marsolin::platform
