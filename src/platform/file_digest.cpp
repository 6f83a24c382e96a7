#include "platform/file_digest.h"

#include <atomic>

#include <windows.h>

#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/held_walk.h"
#include "platform/long_path.h"

namespace marsolin::platform {
namespace {

constexpr DWORD k_chunk = 1u << 20;

unique_handle open_to_read(const std::filesystem::path& path) {
  return unique_handle(::CreateFileW(long_path_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// A regular file's handle: a link or folder opened as itself is refused.
DWORD plain_file_code(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) return ::GetLastError();
  if (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return ERROR_CANT_ACCESS_FILE;
  if (info.FileAttributes & FILE_ATTRIBUTE_ENCRYPTED) return ERROR_ACCESS_DENIED;
  return 0;
}

}  // namespace

std::vector<std::uint8_t>& copy_chunk() {
  thread_local std::vector<std::uint8_t> buffer(k_chunk);
  return buffer;
}

unsigned long copy_data_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to, DigestKind kind,
                                    ContentDigest& digest) {
  unique_handle in = open_to_read(from);
  if (!in) return ::GetLastError();
  return copy_open_data_to_new_file(in.get(), to, kind, digest);
}

unsigned long copy_whole_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  static std::atomic<unsigned> counter{0};
  if (path_exists(to)) return ERROR_FILE_EXISTS;
  const std::filesystem::path temp = to.parent_path() / (L".marsolin-copy-" + std::to_wstring(::GetCurrentProcessId()) +
                                                         L"-" + std::to_wstring(counter++) + L".tmp");
  // Nothing keeps this digest: the cheaper kind.
  ContentDigest digest{};
  if (unsigned long code = copy_data_to_new_file(from, temp, DigestKind::blake3, digest)) return code;
  auto placed = flush_file(temp);
  if (placed) placed = rename_to_new(temp, to);
  if (placed) return 0;
  const unsigned long code = path_exists(to) ? ERROR_FILE_EXISTS : ERROR_WRITE_FAULT;
  (void)delete_file(temp);
  return code;
}

unsigned long copy_open_data_to_new_file(HANDLE in, const std::filesystem::path& to, DigestKind kind,
                                         ContentDigest& digest) {
  if (DWORD code = plain_file_code(in)) return code;
  unique_handle out(::CreateFileW(long_path_of(to).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!out) return ::GetLastError();
  DWORD code = pour_with_digest(in, out.get(), kind, digest);
  if (code != 0) (void)delete_held(out.get());
  return code;
}

unique_handle open_plain_file_to_read(const std::filesystem::path& path, unsigned long& code) {
  unique_handle in = open_to_read(path);
  if (!in) {
    code = ::GetLastError();
    return in;
  }
  code = plain_file_code(in.get());
  if (code != 0) in.reset();
  return in;
}

}  // namespace marsolin::platform
