// The walk engine of the large-file scan: every file below the root, the
// largest N kept in a bounded heap as it goes.
#include <algorithm>
#include <chrono>

#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/big_files/big_files.h"
#include "scanner/big_files/big_files_labels.h"

namespace marsolin::scanner::big_files {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::big_files");

constexpr std::uint32_t k_recall_on_open = 0x40000;
constexpr std::uint32_t k_recall_on_data_access = 0x400000;

// Min-heap on (size, path): the top is what a bigger file pushes out.
bool kept_before(const LargeFileEntry& a, const LargeFileEntry& b) {
  if (a.size != b.size) return a.size > b.size;
  return a.path > b.path;
}

bool ends_with(const std::wstring& text, std::wstring_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool pruned(const platform::WalkEntry& e) {
  std::wstring name = platform::lower_full(e.name);
  if (name == L"system volume information" || name == L"$recycle.bin") return true;
  if (name != L"winsxs") return false;
  std::wstring_view path = e.path;
  auto cut = path.find_last_of(L'\\');
  std::wstring parent =
      platform::lower_full(cut == std::wstring_view::npos ? std::wstring_view{} : path.substr(0, cut));
  return ends_with(parent, L"\\windows");
}

}  // namespace

LargeFileOutcome walk_largest_files(const std::string& root, char drive_letter, std::size_t top_n, EventSink* app,
                                    const std::atomic<bool>& cancel) {
  LargeFileOutcome out;
  std::vector<LargeFileEntry> heap;
  heap.reserve(top_n + 1);
  std::uint64_t scanned = 0;
  auto last_notice = std::chrono::steady_clock::now();
  const std::string walking = strfmt("正在遍历 {} 盘文件", drive_letter);

  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::WalkEntry& e) {
    if (e.is_link()) return platform::WalkStep::skip;
    if (e.is_dir()) return pruned(e) ? platform::WalkStep::skip : platform::WalkStep::enter;
    if (cancel.load()) {
      out.cancelled = true;
      return platform::WalkStep::stop;
    }
    if (e.attributes & (k_recall_on_open | k_recall_on_data_access)) return platform::WalkStep::enter;
    std::string path = e.utf8_path();
    std::int64_t modified = platform::unix_seconds(e.last_write_time);
    ++scanned;
    auto now = std::chrono::steady_clock::now();
    if (now - last_notice >= std::chrono::milliseconds(200) || scanned % 1000 == 0) {
      LargeFileScanProgress p;
      p.current_path = path;
      p.scanned_count = scanned;
      p.found_count = heap.size();
      p.backend = "walkdir";
      p.stage = "walkdir";
      p.message = walking;
      emit_large_file_event(app, p);
      last_notice = now;
    }
    LargeFileEntry entry;
    entry.risk_level = classify_file_risk(path);
    entry.source_label = classify_file_location(path);
    entry.size = e.size;
    entry.modified = modified;
    entry.path = std::move(path);
    heap.push_back(std::move(entry));
    std::push_heap(heap.begin(), heap.end(), kept_before);
    if (heap.size() > top_n) {
      std::pop_heap(heap.begin(), heap.end(), kept_before);
      heap.pop_back();
    }
    return platform::WalkStep::enter;
  };
  // Unreadable folders and vanished entries are passed over.
  visitor.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::walk(platform::to_wide(root), visitor);

  std::stable_sort(heap.begin(), heap.end(),
                   [](const LargeFileEntry& a, const LargeFileEntry& b) { return a.size > b.size; });
  if (out.cancelled) {
    g_log.info("大文件扫描被用户取消，已扫描 {} 个文件", scanned);
  } else {
    g_log.info("大文件扫描完成: 扫描 {} 个文件, 返回 {} 项 (Top {})", scanned, heap.size(), top_n);
  }
  out.entries = std::move(heap);
  return out;
}

}  // namespace marsolin::scanner::big_files
