#include "scanner/registry/startup_records.h"

#include <algorithm>
#include <chrono>

#include "cleaner/store_file.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/text.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;
const diag::Logger g_log("varnwick_lib::commands::startup_toggle");

}  // namespace

StartupRecords::StartupRecords(Result<fs::path> executable, std::optional<Result<fs::path>> home)
    : executable_(std::move(executable)), home_(std::move(home)) {}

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

Result<fs::path> StartupRecords::records_path() const {
  if (!home_) return beside_program();
  if (!*home_) return err("无法使用管理员目录: " + home_->error());
  return **home_ / k_optimization_records_file;
}

namespace {

std::vector<OptimizationRecord> load_from(const Result<fs::path>& path) {
  if (!path) return {};
  auto text = platform::read_file(*path);
  if (!text || !is_valid_utf8(*text)) return {};
  auto records = read_optimization_records(*text);
  if (!records) return {};
  return std::move(*records);
}

Result<void> save_to(const Result<fs::path>& path, const std::vector<OptimizationRecord>& records, std::uint64_t now) {
  if (!path) return err(path.error());
  auto text = optimization_records_text(records);
  return cleaner::replace_store_file(
      *path, text,
      {.readable = [](std::string_view old) { return read_optimization_records(old).has_value(); },
       .stamp = now,
       .failed = "写入优化记录失败: ",
       .kept_aside =
           [](const fs::path& aside) {
             g_log.warn("无法解析的优化记录已另存为 {}", platform::to_utf8(aside.native()));
           }});
}

bool has_id(const std::vector<OptimizationRecord>& records, const std::string& id) {
  return std::any_of(records.begin(), records.end(), [&](const OptimizationRecord& r) { return r.id == id; });
}

}  // namespace

std::vector<OptimizationRecord> StartupRecords::load() const {
  auto records = load_from(records_path());
  if (!home_) return records;
  for (auto& earlier : load_from(beside_program())) {
    if (!has_id(records, earlier.id)) records.push_back(std::move(earlier));
  }
  return records;
}

Result<void> StartupRecords::save(const std::vector<OptimizationRecord>& records, std::uint64_t now) const {
  if (!home_) return save_to(records_path(), records, now);
  // The home's path first: without a trusted home nothing is written at all.
  auto path = records_path();
  if (!path) return std::move(path).take_error();
  auto earlier = load_from(beside_program());
  std::vector<OptimizationRecord> kept_beside, in_home;
  for (const auto& r : records) (has_id(earlier, r.id) ? kept_beside : in_home).push_back(r);
  if (kept_beside.size() != earlier.size()) {
    if (auto written = save_to(beside_program(), kept_beside, now); !written) return written;
  }
  return save_to(path, in_home, now);
}

Result<std::optional<OptimizationRecord>> StartupRecords::forget(const std::string& id, std::uint64_t now) const {
  auto records = load();
  auto found = std::find_if(records.begin(), records.end(), [&](const OptimizationRecord& r) { return r.id == id; });
  if (found == records.end()) return std::optional<OptimizationRecord>();
  std::optional<OptimizationRecord> taken = std::move(*found);
  records.erase(found);
  if (auto saved = save(records, now); !saved) return std::move(saved).take_error();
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
