#include "scanner/junk/deep_junk_scan.h"

#include <windows.h>

#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>

#include "core/log.h"
#include "scanner/junk/category_roots.h"
#include "scanner/junk/deep_junk_progress.h"
#include "scanner/junk/recycle_bin.h"

namespace marsolin::scanner::junk {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::deep_junk");

struct RecycleOutput {
  CategoryResult category;
  std::uint64_t ms = 0;
};

// The scan's threads: whatever started is joined, also when a later start
// fails (a joinable thread left behind would end the process).
class ScanThreads {
 public:
  explicit ScanThreads(const DeepScanSetup& setup) : setup_(setup) {}
  ~ScanThreads() { join_all(); }
  ScanThreads(const ScanThreads&) = delete;
  ScanThreads& operator=(const ScanThreads&) = delete;

  void start(std::function<void()> body) {
    threads_.push_back(setup_.start_thread ? setup_.start_thread(std::move(body)) : std::thread(std::move(body)));
  }
  // In start order, except that the first started (the recycle bin) is joined last.
  void join_all() {
    for (std::size_t i = 1; i < threads_.size(); ++i) join(threads_[i]);
    if (!threads_.empty()) join(threads_.front());
  }

 private:
  static void join(std::thread& t) {
    if (t.joinable()) t.join();
  }
  const DeepScanSetup& setup_;
  std::vector<std::thread> threads_;
};

}  // namespace

DeepScanSetup default_deep_scan_setup() {
  DeepScanSetup s;
  s.volumes = &platform::real_volume_probe();
  s.engines = default_drive_engine_setup();
  s.recycle_bin = [](CategoryResult& r) { scan_recycle_bin(CleanupCategory::RecycleBin, r); };
  s.root_exists = drive_root_exists;
  return s;
}

std::vector<char> list_fixed_drives(std::uint32_t mask, const DeepScanSetup& setup) {
  platform::QuietDriveErrors quiet;
  std::vector<char> out;
  for (int bit = 0; bit < 26; ++bit) {
    if (!(mask & (1u << bit))) continue;
    char letter = static_cast<char>('A' + bit);
    std::wstring root = std::wstring(1, static_cast<wchar_t>(letter)) + L":\\";
    if (setup.volumes->drive_type(root) != DRIVE_FIXED) continue;
    if (!setup.root_exists(letter)) continue;
    out.push_back(letter);
  }
  return out;
}

Result<DeepJunkScanResult> run_deep_junk_scan(EventSink* app, const DeepScanSetup& setup) {
  auto scan_start = std::chrono::steady_clock::now();
  deep_scan_emit_wait_ms().store(0);
  DeepJunkScanResult result;
  for (auto c : all_categories()) result.categories.push_back(new_category_result(c));

  auto t = std::chrono::steady_clock::now();
  std::uint32_t mask = setup.volumes->logical_drives();
  if (mask == 0) return err("无法读取本机磁盘分区列表");
  auto drives = list_fixed_drives(mask, setup);
  push_stage_duration(result.outer_stages, "discover", t);
  if (drives.empty()) return err("没有找到可访问的固定磁盘分区");
  emit_deep_junk_progress(app, "discover", "", "已发现固定磁盘分区，准备开始深度扫描", 0, 0, scan_start);

  t = std::chrono::steady_clock::now();
  RecycleOutput recycle;
  std::exception_ptr recycle_failure;
  std::vector<Result<DriveScan>> outputs(drives.size(), Result<DriveScan>(Error{}));
  std::vector<std::exception_ptr> drive_failures(drives.size());
  {
    ScanThreads threads(setup);
    try {
      threads.start([&] {
        try {
          auto own = std::chrono::steady_clock::now();
          recycle.category = new_category_result(CleanupCategory::RecycleBin);
          setup.recycle_bin(recycle.category);
          recycle.ms = whole_ms_since(own);
        } catch (...) {
          recycle_failure = std::current_exception();
        }
      });
      for (std::size_t i = 0; i < drives.size(); ++i) {
        threads.start([&, i] {
          try {
            outputs[i] = scan_drive_deep_junk(drives[i], app, scan_start, setup.engines);
          } catch (...) {
            drive_failures[i] = std::current_exception();
          }
        });
      }
    } catch (const std::exception& e) {
      threads.join_all();
      throw std::runtime_error(std::string("无法启动扫描线程: ") + e.what());
    }
    threads.join_all();
  }
  for (auto& f : drive_failures) {
    if (f) throw std::runtime_error("扫描线程异常退出");
  }
  if (recycle_failure) throw std::runtime_error("回收站扫描线程异常退出");
  result.outer_stages.push_back({"recycle", recycle.ms});
  push_stage_duration(result.outer_stages, "parallel", t);

  auto& bin = result.categories[code_of(CleanupCategory::RecycleBin)];
  for (auto& f : recycle.category.files) bin.add(std::move(f));

  t = std::chrono::steady_clock::now();
  for (auto& output : outputs) {
    if (!output) return std::move(output).take_error();
    if (deep_scan_cancelled().load()) return err(k_scan_cancelled);
    for (auto& m : output->files) {
      if (m.code >= k_category_count) continue;
      m.file.category = static_cast<CleanupCategory>(m.code);
      result.categories[m.code].add(std::move(m.file));
    }
    result.drives.push_back(std::move(output->record));
  }
  push_stage_duration(result.outer_stages, "merge", t);

  for (const auto& c : result.categories) {
    result.total_size += c.total_size;
    result.total_file_count += c.file_count;
  }
  result.scan_duration_ms = whole_ms_since(scan_start);
  result.scan_timestamp =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  result.emit_wait_ms = deep_scan_emit_wait_ms().load();
  for (auto& c : result.categories) {
    if (c.files.size() >= 2) sort_junk_files(c.files);
  }
  emit_deep_junk_progress(app, "summary", "",
                          "深度扫描完成：发现 " + std::to_string(result.total_file_count) + " 个文件，" +
                              std::to_string(result.total_size) + " 字节",
                          result.total_file_count, result.total_file_count, scan_start);
  g_log.info("深度垃圾扫描完成：{} 个文件，{} 字节，耗时 {}ms", result.total_file_count, result.total_size,
             result.scan_duration_ms);
  return result;
}

}  // namespace marsolin::scanner::junk
