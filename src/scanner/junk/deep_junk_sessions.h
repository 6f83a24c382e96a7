#pragma once
// Finished deep scans kept for an hour so the page can page through them and
// the deep-junk delete can take whole categories from them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "scanner/junk/deep_junk_records.h"

namespace marsolin::scanner::junk {

inline constexpr std::size_t k_first_page = 500;
inline constexpr std::uint64_t k_session_lifetime_s = 3600;

// One page of a stored category: the slice [offset, offset + limit) of its
// files with the whole category's totals.
CategoryResult page_category(const CategoryResult& stored, std::uint64_t offset, std::uint64_t limit);

class DeepScanSessions {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit DeepScanSessions(Clock now = [] { return std::chrono::steady_clock::now(); });

  // Stores a finished scan under a new id; answers it with each category
  // cut to its first 500 files.
  Result<DeepJunkScanResult> store(DeepJunkScanResult result);
  Result<CategoryResult> page(const std::string& scan_id, const std::string& display_name, std::uint64_t offset,
                              std::uint64_t limit);
  Result<std::vector<std::string>> collect(const std::string& scan_id, const std::vector<std::string>& category_names,
                                           const std::vector<std::string>& excluded_paths);
  std::size_t size();

  // For tests: what a failure inside the lock leaves behind.
  void mark_broken() { broken_ = true; }

 private:
  struct Session {
    DeepJunkScanResult result;
    std::chrono::steady_clock::time_point created;
  };
  template <class F>
  auto locked(F&& body) -> decltype(body());
  bool expired(const Session& s, std::chrono::steady_clock::time_point now) const;

  Clock now_;
  std::mutex lock_;
  bool broken_ = false;
  std::map<std::string, Session> sessions_;
};

// The process-wide sessions.
DeepScanSessions& deep_scan_sessions();

}  // namespace marsolin::scanner::junk
