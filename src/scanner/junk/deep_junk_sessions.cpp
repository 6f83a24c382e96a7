#include "scanner/junk/deep_junk_sessions.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "platform/case_fold.h"

namespace marsolin::scanner::junk {
namespace {

constexpr const char* k_lock_broken = "深度扫描会话锁异常，请重试";
constexpr const char* k_expired = "深度扫描结果已过期，请重新扫描";

std::atomic<std::uint64_t>& id_counter() {
  static std::atomic<std::uint64_t> counter{1};
  return counter;
}

}  // namespace

CategoryResult page_category(const CategoryResult& stored, std::uint64_t offset, std::uint64_t limit) {
  // Field by field: a copy of the whole record would copy every stored file first.
  CategoryResult page;
  page.category = stored.category;
  page.display_name = stored.display_name;
  page.description = stored.description;
  page.risk_level = stored.risk_level;
  page.system_managed = stored.system_managed;
  page.total_size = stored.total_size;
  page.file_count = stored.file_count;
  std::uint64_t n = stored.files.size();
  std::uint64_t start = std::min(offset, n);
  std::uint64_t end = limit > std::numeric_limits<std::uint64_t>::max() - start
                          ? std::numeric_limits<std::uint64_t>::max()
                          : start + limit;
  end = std::min(end, n);
  page.files.assign(stored.files.begin() + static_cast<std::ptrdiff_t>(start),
                    stored.files.begin() + static_cast<std::ptrdiff_t>(end));
  page.has_more = end < stored.file_count;
  return page;
}

DeepScanSessions::DeepScanSessions(Clock now) : now_(std::move(now)) {}

template <class F>
auto DeepScanSessions::locked(F&& body) -> decltype(body()) {
  std::lock_guard guard(lock_);
  if (broken_) return err(k_lock_broken);
  try {
    return body();
  } catch (...) {
    // A failure half-way through leaves the map in doubt for good.
    broken_ = true;
    throw;
  }
}

bool DeepScanSessions::expired(const Session& s, std::chrono::steady_clock::time_point now) const {
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - s.created).count();
  return age >= static_cast<long long>(k_session_lifetime_s);
}

Result<DeepJunkScanResult> DeepScanSessions::store(DeepJunkScanResult result) {
  auto wall =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::uint64_t n = id_counter().fetch_add(1);
  result.scan_id = "deep-" + std::to_string(wall < 0 ? 0 : wall) + "-" + std::to_string(n);
  // The answer holds first pages only: the file lists step aside while the
  // rest of the record is copied, so no list is copied whole.
  std::vector<std::vector<JunkFile>> lists;
  lists.reserve(result.categories.size());
  for (auto& c : result.categories) lists.push_back(std::exchange(c.files, {}));
  DeepJunkScanResult answer = result;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    result.categories[i].files = std::move(lists[i]);
    answer.categories[i] = page_category(result.categories[i], 0, k_first_page);
  }
  return locked([&]() -> Result<DeepJunkScanResult> {
    auto now = now_();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      it = expired(it->second, now) ? sessions_.erase(it) : std::next(it);
    }
    while (sessions_.size() > 3) {
      auto oldest = std::min_element(sessions_.begin(), sessions_.end(),
                                     [](const auto& a, const auto& b) { return a.second.created < b.second.created; });
      sessions_.erase(oldest);
    }
    std::string id = result.scan_id;
    sessions_[id] = Session{std::move(result), now};
    return answer;
  });
}

Result<CategoryResult> DeepScanSessions::page(const std::string& scan_id, const std::string& display_name,
                                              std::uint64_t offset, std::uint64_t limit) {
  return locked([&]() -> Result<CategoryResult> {
    auto it = sessions_.find(scan_id);
    if (it == sessions_.end() || expired(it->second, now_())) return err(k_expired);
    for (const auto& c : it->second.result.categories) {
      if (c.display_name == display_name) {
        std::uint64_t clamped = std::clamp<std::uint64_t>(limit, 1, 1000);
        return page_category(c, offset, clamped);
      }
    }
    return err("未知垃圾分类: " + display_name);
  });
}

Result<std::vector<std::string>> DeepScanSessions::collect(const std::string& scan_id,
                                                           const std::vector<std::string>& category_names,
                                                           const std::vector<std::string>& excluded_paths) {
  return locked([&]() -> Result<std::vector<std::string>> {
    auto it = sessions_.find(scan_id);
    if (it == sessions_.end() || expired(it->second, now_())) return err(k_expired);
    std::set<std::string> wanted, excluded, found;
    for (const auto& n : category_names) wanted.insert(platform::lower_full(n));
    for (const auto& p : excluded_paths) excluded.insert(platform::lower_full(p));
    std::vector<std::string> paths;
    if (wanted.empty()) return paths;
    for (const auto& c : it->second.result.categories) {
      std::string name = platform::lower_full(c.display_name);
      if (!wanted.contains(name)) continue;
      found.insert(name);
      for (const auto& f : c.files) {
        if (!excluded.contains(platform::lower_full(f.path))) paths.push_back(f.path);
      }
    }
    if (found.size() != wanted.size()) return err("深度扫描分类已变化，请重新扫描后再清理");
    return paths;
  });
}

std::size_t DeepScanSessions::size() {
  std::lock_guard guard(lock_);
  return sessions_.size();
}

DeepScanSessions& deep_scan_sessions() {
  static DeepScanSessions sessions;
  return sessions;
}

}  // namespace marsolin::scanner::junk
