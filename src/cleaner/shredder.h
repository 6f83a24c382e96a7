#pragma once
// Destroys files so their content cannot be read back: three overwrite
// passes (zeros, ones, pseudo-random), each flushed to disk before the next,
// then cut to length 0 and flushed, renamed at random and deleted. A file in
// use is registered for deletion at the next start-up. Chosen folders are
// shredded file by file (never through a link), then their empty folders
// removed; a file that could not be overwritten is never removed, it stays
// and is reported.
#include <cstdint>
#include <string>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "core/json.h"

namespace marsolin::cleaner {

struct ShredResult {
  std::string path;
  bool success = false;
  std::string error;  // empty without failure
  bool deferred = false;
};
void to_json(Json& j, const ShredResult& r);

enum class ShredStep { pass_flushed, truncated_flushed, renamed, deleted };

// Sees each step of a file's shredding, after it reached the disk. Tests
// read the file's bytes here.
class ShredObserver {
 public:
  virtual ~ShredObserver() = default;
  virtual void on_step(ShredStep step, int pass, const std::wstring& path) = 0;
};

inline constexpr std::size_t k_shred_chunk = 1024 * 1024;

std::vector<ShredResult> shred_targets(const CleanerServices& services, const std::vector<std::string>& paths,
                                       ShredObserver* observer = nullptr);

// The random-name generator: 64-bit xorshift (13 left, 7 right, 17 left).
std::uint64_t xorshift_step(std::uint64_t& state);
// A name of `length` characters from a-z and 0-9.
std::string random_shred_name(std::size_t length, std::uint64_t seed);
std::size_t shred_name_length(std::size_t current_name_chars);

}  // namespace marsolin::cleaner
