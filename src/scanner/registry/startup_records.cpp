#include "scanner/registry/startup_records.h"

#include <algorithm>
#include <chrono>

#include "cleaner/store_file.h"
#include "core/json_read.h"
#include "platform/files.h"
#include "platform/text.h"
#include "scanner/registry/startup_toggle.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;

}  // namespace

StartupRecords::StartupRecords(Result<fs::path> executable, std::optional<Result<fs::path>> home, bool users_own_hive)
    : executable_(std::move(executable)), home_(std::move(home)), users_own_hive_(users_own_hive) {}

Result<fs::path> StartupRecords::folder() const {
  if (!executable_) return err("无法定位程序目录: " + executable_.error());
  auto parent = executable_->parent_path();
  if (parent.empty() || parent == *executable_) return err("无法定位程序目录");
  return parent;
}

Result<fs::path> StartupRecords::beside_program() const {
  auto dir = folder();
  if (!dir) return std::move(dir).take_error();
  return *dir / k_optimization_records_file;
}

Result<fs::path> StartupRecords::home_records() const {
  if (!home_) return beside_program();
  if (!*home_) return err("无法使用管理员目录: " + home_->error());
  return **home_ / k_optimization_records_file;
}

namespace {

const cleaner::StoreFormat<std::vector<OptimizationRecord>> k_format{
    "优化记录", [](std::string_view text) { return read_optimization_records(text); }, optimization_records_text};

// A place that cannot be had (no trusted home) holds no records to list;
// its save fails on its own.
Result<std::vector<OptimizationRecord>> load_from(const Result<fs::path>& path) {
  if (!path) return std::vector<OptimizationRecord>{};
  return cleaner::load_store(*path, k_format);
}

Result<void> save_to(const Result<fs::path>& path, const std::vector<OptimizationRecord>& records) {
  if (!path) return err(path.error());
  return cleaner::save_store(*path, k_format, records);
}

// Rewrites the file only when its list changed, so a save of one place's
// record leaves the other's file as it is.
Result<void> save_changed(const fs::path& path, const std::vector<OptimizationRecord>& records) {
  auto before = cleaner::load_store(path, k_format);
  if (before && optimization_records_text(*before) == optimization_records_text(records)) return ok();
  return cleaner::save_store(path, k_format, records);
}

bool has_id(const std::vector<OptimizationRecord>& records, const std::string& id) {
  return std::any_of(records.begin(), records.end(), [&](const OptimizationRecord& r) { return r.id == id; });
}

}  // namespace

bool is_user_record(const OptimizationRecord& record) {
  if (record.kind != "app") return false;
  auto where = split_registry_location(record.location);
  return where && where->root == HKEY_CURRENT_USER;
}

Result<std::vector<platform::FileLock>> StartupRecords::hold() const {
  // Always the home's first, so two copies never wait on each other's second;
  // a home that cannot be trusted holds nothing, and a save that needs it fails on its own.
  std::vector<Result<fs::path>> places;
  if (home_ && *home_) places.push_back(home_records());
  places.push_back(beside_program());
  std::vector<platform::FileLock> held;
  for (const auto& path : places) {
    if (!path) return err(path.error());
    auto lock = cleaner::lock_store(*path, k_format.what);
    if (!lock) return std::move(lock).take_error();
    held.push_back(std::move(*lock));
  }
  return held;
}

Result<std::vector<OptimizationRecord>> StartupRecords::load() const {
  auto records = load_from(home_records());
  if (!records || !home_) return records;
  auto beside = load_from(beside_program());
  if (!beside) return beside;
  for (auto& earlier : *beside) {
    if (!has_id(*records, earlier.id)) records->push_back(std::move(earlier));
  }
  return records;
}

Result<void> StartupRecords::save(const std::vector<OptimizationRecord>& records) const {
  auto beside_path = beside_program();
  if (!home_ || !beside_path) return save_to(beside_path, records);
  auto earlier = cleaner::load_store(*beside_path, k_format);
  if (!earlier) return std::move(earlier).take_error();
  std::vector<OptimizationRecord> beside, in_home;
  for (const auto& r : records)
    ((has_id(*earlier, r.id) || (users_own_hive_ && is_user_record(r))) ? beside : in_home).push_back(r);
  // Checked first: a machine record is never written while the home cannot be trusted.
  auto home = home_records();
  if (!home && !in_home.empty()) return std::move(home).take_error();
  if (auto written = save_changed(*beside_path, beside); !written) return written;
  if (!home) return ok();
  return save_changed(*home, in_home);
}

Result<std::optional<OptimizationRecord>> StartupRecords::forget(const std::string& id) const {
  auto held = hold();
  if (!held) return std::move(held).take_error();
  auto records = load();
  if (!records) return err("优化记录无法读取，未删除: " + records.error());
  auto found = std::find_if(records->begin(), records->end(), [&](const OptimizationRecord& r) { return r.id == id; });
  if (found == records->end()) return std::optional<OptimizationRecord>();
  std::optional<OptimizationRecord> taken = std::move(*found);
  records->erase(found);
  if (auto saved = save(*records); !saved) return std::move(saved).take_error();
  return taken;
}

void StartupRecords::append_log(std::string_view text) const {
  auto dir = folder();
  if (!dir) return;
  std::string line(text);
  line += '\n';
  (void)platform::append_to_file(*dir / k_startup_toggle_log_file, line);
}

std::string optimization_records_text(const std::vector<OptimizationRecord>& records) {
  Json list = Json::array();
  for (const auto& r : records) list.push_back(r);
  return dump_pretty(list);
}

std::uint64_t unix_timestamp_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace marsolin::registry
