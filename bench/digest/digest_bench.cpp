// The Windows side of the digest benchmark: one timed run, its figures as
// JSON on standard output (run by run.py).
//   memory <MiB>   SHA-256 and BLAKE3 over a buffer of that size in memory,
//                  fed in the 1 MiB pieces a copy reads
//   file <path>    the file read to its end with no digest, then its digest
//                  of each kind (digest_of_file)
// Times are taken inside the process, without Wine's start. A failure
// answers {"error": ...} and exits 1.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_answer.h"
#include "core/json.h"
#include "platform/blake3_digest.h"
#include "platform/content_digest.h"
#include "platform/handle.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace {

namespace platform = marsolin::platform;
using marsolin::Json;
using namespace marsolin::bench;

// The milliseconds one digest takes over `bytes` in 1 MiB pieces, and its hex.
template <typename Digest>
std::pair<double, std::string> time_digest(const std::vector<std::uint8_t>& bytes) {
  const auto start = Clock::now();
  auto digest = Digest::start();
  if (!digest) return {-1, digest.error()};
  for (std::size_t at = 0; at < bytes.size(); at += 1u << 20) {
    const std::size_t n = std::min<std::size_t>(1u << 20, bytes.size() - at);
    if (!digest->update(std::span<const std::uint8_t>(bytes.data() + at, n))) return {-1, "update failed"};
  }
  auto done = digest->finish();
  if (!done) return {-1, done.error()};
  return {ms_since(start), platform::to_hex(*done)};
}

int run_memory(std::size_t mib) {
  std::vector<std::uint8_t> bytes(mib << 20);
  std::mt19937_64 gen(mib);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t word = gen();
    std::memcpy(bytes.data() + i, &word, 8);
  }
  auto [sha_ms, sha] = time_digest<platform::Sha256>(bytes);
  auto [blake3_ms, blake3] = time_digest<platform::Blake3>(bytes);
  if (sha_ms < 0) return failed(sha);
  if (blake3_ms < 0) return failed(blake3);
  return answer(Json{{"bytes", bytes.size()}, {"sha256_ms", sha_ms}, {"blake3_ms", blake3_ms}});
}

// The file read to its end in 1 MiB pieces, nothing done with them: the
// floor of a digest of the file.
double time_read(const std::wstring& path, std::uint64_t& bytes) {
  const auto start = Clock::now();
  platform::unique_handle in(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return -1;
  std::vector<std::uint8_t> buffer(1u << 20);
  bytes = 0;
  DWORD got = 0;
  while (::ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) bytes += got;
  return ms_since(start);
}

int run_file(const std::wstring& path) {
  std::uint64_t bytes = 0;
  const double read_ms = time_read(path, bytes);
  if (read_ms < 0) return failed("the file could not be read");
  Json out{{"bytes", bytes}, {"read_ms", read_ms}};
  for (auto [name, kind] :
       {std::pair{"sha256", platform::DigestKind::sha256}, std::pair{"blake3", platform::DigestKind::blake3}}) {
    const auto start = Clock::now();
    auto digest = platform::digest_of_file(path, kind);
    if (!digest) return failed(digest.error());
    out[std::string(name) + "_ms"] = ms_since(start);
    out[name] = platform::to_hex(*digest);
  }
  return answer(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "memory" && argc == 3) return run_memory(std::stoul(argv[2]));
  if (mode == "file" && argc == 3) return run_file(platform::to_wide(argv[2]));
  return failed("usage: digest_bench memory <MiB> | file <path>");
}
