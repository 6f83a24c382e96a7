#include "scanner/big_files/mft_bigfiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <optional>
#include <tuple>
#include <unordered_set>

#include "core/log.h"
#include "volume_index/mft_reader.h"
#include "volume_index/record_paths.h"
#include "scanner/big_files/big_files_labels.h"

namespace marsolin::scanner::big_files {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::big_files_engine::mft_bigfiles");
using Clock = std::chrono::steady_clock;

struct ProgressContext {
  EventSink* app = nullptr;
  Clock::time_point start = Clock::now();
};

std::uint64_t ms_since(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

double secs_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string fixed(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

void emit_large_file_progress(const ProgressContext& context, const std::string& stage, const std::string& message,
                              std::uint64_t scanned, std::uint64_t found, std::string detail) {
  g_log.info("[MFT-BigFiles] {}: {}", message, scanned);
  LargeFileScanProgress p;
  p.current_path = message;
  p.scanned_count = scanned;
  p.found_count = found;
  p.backend = "mft";
  p.stage = stage;
  p.message = message;
  p.elapsed_ms = ms_since(context.start);
  p.detail = std::move(detail);
  emit_large_file_event(context.app, p);
}

// (size, record number, modified), ordered so that the heap's top is the
// smallest size and, among equal sizes, the smallest record number.
struct Candidate {
  std::uint64_t size = 0;
  std::uint64_t record = 0;
  std::uint64_t modified = 0;
  auto key() const { return std::tie(size, record, modified); }
};
bool smaller_on_top(const Candidate& a, const Candidate& b) { return a.key() > b.key(); }

// The `limit` largest sized files, largest first; nothing when cancelled.
std::optional<std::vector<Candidate>> select_candidates(const std::vector<mft::MftRecord>& records,
                                                        std::uint64_t limit, const std::atomic<bool>& cancel,
                                                        std::uint64_t& sized_files) {
  std::vector<Candidate> heap;
  heap.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, records.size()) + 1));
  sized_files = 0;
  for (const auto& r : records) {
    if (cancel.load()) return std::nullopt;
    if (r.is_directory || r.data_size == 0) continue;
    ++sized_files;
    Candidate c{r.data_size, r.record_number, r.modified_secs};
    if (heap.size() < limit) {
      heap.push_back(c);
      std::push_heap(heap.begin(), heap.end(), smaller_on_top);
    } else if (c.key() > heap.front().key()) {
      // Full: the smallest makes room; most records are smaller still and cost one comparison.
      std::pop_heap(heap.begin(), heap.end(), smaller_on_top);
      heap.back() = c;
      std::push_heap(heap.begin(), heap.end(), smaller_on_top);
    }
  }
  std::stable_sort(heap.begin(), heap.end(), [](const Candidate& a, const Candidate& b) { return a.size > b.size; });
  return heap;
}

bool in_system_folder(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const char* folder : {"\\windows\\system32\\", "\\windows\\syswow64\\", "\\windows\\winsxs\\",
                             "\\windows\\assembly\\", "\\windows\\microsoft.net\\"}) {
    if (lower.find(folder) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::uint64_t candidate_limit(std::uint64_t top_n) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t product = top_n > max / 20 ? max : top_n * 20;
  return std::max<std::uint64_t>(product, 1000);
}

Result<std::vector<LargeFileEntry>> scan_mft_big_files(std::size_t top_n, char drive_letter, EventSink* app,
                                                       const std::atomic<bool>& cancel, const VolumeOpener& open) {
  ProgressContext context{app, Clock::now()};
  g_log.info("[MFT-BigFiles] ===== 扫描开始 drive={} top_n={} =====", drive_letter, top_n);
  auto read_start = Clock::now();

  Result<mft::MftReadOutput> read = [&]() -> Result<mft::MftReadOutput> {
    auto volume = open ? open(drive_letter) : mft::open_ntfs_volume(drive_letter);
    if (!volume) return std::move(volume).take_error();
    return mft::read_mft_records(*volume, [&](std::uint64_t slots) {
      emit_large_file_progress(context, "mft", "正在读取 NTFS 主文件表", slots, 0, "");
      return cancel.load();
    });
  }();  // the volume is closed here
  if (!read) return std::move(read).take_error();
  std::vector<mft::MftRecord> records = std::move(read->mft_records);
  const std::uint64_t n = records.size();
  emit_large_file_progress(context, "mft", strfmt("$MFT 读取完成：{} 条有效记录", n), n, 0,
                           strfmt("MFT 分段 {} · 读盘 {}s、解析 {}s（同时进行）", read->fragment_count,
                                  fixed(read->io_ms / 1000.0, 1), fixed(read->parse_ms / 1000.0, 1)));
  g_log.info("[MFT-BigFiles] Step1: {} 条, {}s", n, fixed(secs_since(read_start), 1));
  if (n == 0) return err("MFT 空");

  mft::RecordPaths paths(records, drive_letter);
  std::uint64_t limit = candidate_limit(top_n);
  double path_secs = 0;
  std::vector<Candidate> candidates;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> final_heap;  // (size, record)
  auto final_on_top = [](const auto& a, const auto& b) { return a > b; };
  for (bool first = true;; first = false) {
    std::uint64_t sized_files = 0;
    auto selected = select_candidates(records, limit, cancel, sized_files);
    if (!selected) return err(k_cancelled_text);
    candidates = std::move(*selected);
    if (first) {
      emit_large_file_progress(context, "topn", "正在挑选最大的文件", n, candidates.size(),
                               strfmt("有效记录 {} 条 → 候选 {} 个", n, candidates.size()));
    }
    auto path_start = Clock::now();
    for (const auto& c : candidates) paths.resolve(c.record);
    path_secs += secs_since(path_start);
    if (first) {
      std::uint64_t placed = paths.paths().size();
      emit_large_file_progress(context, "paths", "正在重建候选文件路径", candidates.size(), placed,
                               strfmt("候选 {} 个，解析出 {} 条路径", candidates.size(), placed));
    }
    final_heap.clear();
    for (const auto& c : candidates) {
      const std::string* path = paths.path_of(c.record);
      if (!path || in_system_folder(*path)) continue;
      final_heap.emplace_back(c.size, c.record);
      std::push_heap(final_heap.begin(), final_heap.end(), final_on_top);
      if (final_heap.size() > top_n) {
        std::pop_heap(final_heap.begin(), final_heap.end(), final_on_top);
        final_heap.pop_back();
      }
    }
    // Files the filter dropped must not make the answer short while larger
    // candidate sets would fill it.
    if (final_heap.size() >= top_n || candidates.size() >= sized_files) break;
    limit = limit > std::numeric_limits<std::uint64_t>::max() / 4 ? std::numeric_limits<std::uint64_t>::max()
                                                                    : limit * 4;
    g_log.info("[MFT-BigFiles] 过滤后仅 {} 个文件，候选扩大到 {}", final_heap.size(), limit);
  }

  std::unordered_map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> by_record;
  by_record.reserve(candidates.size());
  for (const auto& c : candidates) by_record.emplace(c.record, std::make_pair(c.size, c.modified));
  std::vector<LargeFileEntry> result;
  result.reserve(final_heap.size());
  for (const auto& [size, record] : final_heap) {
    LargeFileEntry e;
    e.path = *paths.path_of(record);
    const auto& [csize, modified] = by_record.at(record);
    e.size = csize;
    e.modified = modified > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                     ? std::numeric_limits<std::int64_t>::max()
                     : static_cast<std::int64_t>(modified);
    e.source_label = classify_file_location(e.path);
    e.risk_level = classify_file_risk(e.path);
    result.push_back(std::move(e));
  }
  records.clear();
  records.shrink_to_fit();
  std::stable_sort(result.begin(), result.end(),
                   [](const LargeFileEntry& a, const LargeFileEntry& b) { return a.size > b.size; });

  double t = secs_since(context.start);
  g_log.info("[MFT-BigFiles] ===== 完成: Top-{}, 总 {}s =====", result.size(), fixed(t, 1));
  emit_large_file_progress(context, "summary", "扫描完成", result.size(), result.size(),
                           strfmt("总耗时 {}s · 读盘 {}s、解析 {}s · 路径 {}s · 有效记录 {} 条 → Top {}", fixed(t, 1),
                                  fixed(read->io_ms / 1000.0, 1), fixed(read->parse_ms / 1000.0, 1),
                                  fixed(path_secs, 2), n, result.size()));
  return result;
}

}  // namespace marsolin::scanner::big_files
