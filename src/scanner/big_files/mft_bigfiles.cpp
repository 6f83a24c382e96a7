#include "scanner/big_files/mft_bigfiles.h"

#include <algorithm>
#include <atomic>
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
// smallest size and, among equal sizes, the smallest record number; the
// order is total, so the heap keeps the same set whatever the arrival order.
// The parent and name come along to place the few that are kept.
struct Candidate {
  std::uint64_t size = 0;
  std::uint64_t record = 0;
  std::uint64_t modified = 0;
  std::uint64_t parent = 0;
  std::string name;
  auto key() const { return std::tie(size, record, modified); }
};
bool smaller_on_top(const Candidate& a, const Candidate& b) { return a.key() > b.key(); }

// The `limit` largest of the files offered, in bounded memory.
class CandidateHeap {
 public:
  explicit CandidateHeap(std::uint64_t limit) : limit_(limit) {}
  void offer(const mft::MftRecord& r) {
    if (heap_.size() >= limit_) {
      // Full: most records are smaller than the smallest kept and cost one comparison.
      if (std::tie(r.data_size, r.record_number, r.modified_secs) <= heap_.front().key()) return;
      std::pop_heap(heap_.begin(), heap_.end(), smaller_on_top);
      heap_.pop_back();
    }
    heap_.push_back({r.data_size, r.record_number, r.modified_secs, r.parent_record, r.file_name});
    std::push_heap(heap_.begin(), heap_.end(), smaller_on_top);
  }
  // The size below which no file can enter any more: 0 until the heap is full.
  std::uint64_t entry_size() const { return heap_.size() >= limit_ ? heap_.front().size : 0; }
  // Largest first, equal sizes by record number: the same order however the
  // files arrived.
  std::vector<Candidate> take_sorted() {
    std::sort(heap_.begin(), heap_.end(), [](const Candidate& a, const Candidate& b) {
      return std::tie(b.size, a.record) < std::tie(a.size, b.record);
    });
    return std::move(heap_);
  }

 private:
  std::uint64_t limit_;
  std::vector<Candidate> heap_;
};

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

  auto volume = open ? open(drive_letter) : mft::open_ntfs_volume(drive_letter);
  if (!volume) return std::move(volume).take_error();
  // One pass keeps the largest files and every folder (to place them).
  std::uint64_t limit = candidate_limit(top_n);
  CandidateHeap heap(limit);
  mft::FolderStore folders;
  // Once the heap is full, the threads that parse leave out the files too
  // small to enter it; the size only grows, so one read late keeps more.
  std::atomic<std::uint64_t> entry_size{0};
  std::atomic<bool> some_left_out{false};
  std::uint64_t published = 0;
  std::uint64_t sized_files = 0;
  auto read = mft::read_mft_records(
      *volume,
      [&](std::uint64_t slots) {
        emit_large_file_progress(context, "mft", "正在读取 NTFS 主文件表", slots, 0, "");
        return cancel.load();
      },
      [&](const mft::MftRecord& r) {
        if (r.is_directory) return true;
        if (r.data_size == 0) return false;
        if (r.data_size >= entry_size.load(std::memory_order_relaxed)) return true;
        if (!some_left_out.load(std::memory_order_relaxed)) some_left_out.store(true, std::memory_order_relaxed);
        return false;
      },
      [&](mft::MftRecord& r) {
        if (r.is_directory) {
          folders.add(r);
        } else {
          ++sized_files;
          heap.offer(r);
          // Written only when it rises: the parse threads read it for every file.
          if (std::uint64_t now = heap.entry_size(); now != published) {
            published = now;
            entry_size.store(now, std::memory_order_relaxed);
          }
        }
      });
  if (!read) return std::move(read).take_error();
  const std::uint64_t n = read->record_count;
  if (read->unplaceable_names != 0) {
    g_log.warn("[MFT-BigFiles] 跳过 {} 条名称无法组成路径的记录（首条记录号 {}）", read->unplaceable_names,
               read->first_unplaceable_record);
  }
  emit_large_file_progress(context, "mft", strfmt("$MFT 读取完成：{} 条有效记录", n), n, 0,
                           strfmt("MFT 分段 {} · 读盘 {}s、解析 {}s（同时进行）", read->fragment_count,
                                  fixed(read->io_ms / 1000.0, 1), fixed(read->parse_ms / 1000.0, 1)));
  g_log.info("[MFT-BigFiles] Step1: {} 条, {}s", n, fixed(secs_since(read_start), 1));
  if (n == 0) return err("MFT 空");
  if (cancel.load()) return err(k_cancelled_text);
  folders.finish();

  std::vector<Candidate> candidates = heap.take_sorted();
  emit_large_file_progress(context, "topn", "正在挑选最大的文件", n, candidates.size(),
                           strfmt("有效记录 {} 条 → 候选 {} 个", n, candidates.size()));
  std::unordered_map<std::uint64_t, const Candidate*> by_record;
  by_record.reserve(candidates.size());
  for (const auto& c : candidates) by_record.emplace(c.record, &c);
  mft::RecordPaths paths(
      [&](std::uint64_t record) -> std::optional<mft::RecordPlace> {
        if (auto it = by_record.find(record); it != by_record.end()) {
          return mft::RecordPlace{it->second->parent, it->second->name};
        }
        return folders.find(record);
      },
      drive_letter);
  auto path_start = Clock::now();
  for (const auto& c : candidates) paths.resolve(c.record);
  double path_secs = secs_since(path_start);
  std::uint64_t placed = paths.paths().size();
  emit_large_file_progress(context, "paths", "正在重建候选文件路径", candidates.size(), placed,
                           strfmt("候选 {} 个，解析出 {} 条路径", candidates.size(), placed));

  struct Kept {
    std::uint64_t size, record, modified;
    std::string path;
  };
  std::vector<Kept> kept;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> final_heap;  // (size, record)
  auto final_on_top = [](const auto& a, const auto& b) { return a > b; };
  auto keep = [&](std::uint64_t size, std::uint64_t record) {
    final_heap.emplace_back(size, record);
    std::push_heap(final_heap.begin(), final_heap.end(), final_on_top);
    if (final_heap.size() > top_n) {
      std::pop_heap(final_heap.begin(), final_heap.end(), final_on_top);
      final_heap.pop_back();
    }
  };
  std::unordered_map<std::uint64_t, Kept> kept_by_record;
  for (const auto& c : candidates) {
    const std::string* path = paths.path_of(c.record);
    if (!path || in_system_folder(*path)) continue;
    keep(c.size, c.record);
    kept_by_record.emplace(c.record, Kept{c.size, c.record, c.modified, *path});
  }
  // The system folders held so many of the largest files that the answer
  // would be short: now that the folder tree is known, a second pass keeps
  // the largest files outside them, exactly.
  if (final_heap.size() < top_n && (candidates.size() < sized_files || some_left_out.load())) {
    g_log.info("[MFT-BigFiles] 过滤后仅 {} 个文件，按目录过滤再读一遍", final_heap.size());
    std::unordered_map<std::uint64_t, bool> eligible;  // folder → its files may be listed
    auto folder_ok = [&](std::uint64_t folder) {
      auto [it, fresh] = eligible.try_emplace(folder, false);
      if (fresh && paths.resolve(folder)) it->second = !in_system_folder(*paths.path_of(folder) + "\\");
      return it->second;
    };
    CandidateHeap exact(top_n);
    auto again = mft::read_mft_records(
        *volume, [&](std::uint64_t) { return cancel.load(); },
        [&](mft::MftRecord& r) {
          if (!r.is_directory && r.data_size != 0 && folder_ok(r.parent_record)) exact.offer(r);
        });
    if (!again) return std::move(again).take_error();
    final_heap.clear();
    kept_by_record.clear();
    for (auto& c : exact.take_sorted()) {
      const std::string& folder = *paths.path_of(c.parent);
      std::string path = folder.back() == '\\' ? folder + c.name : folder + "\\" + c.name;
      keep(c.size, c.record);
      kept_by_record.emplace(c.record, Kept{c.size, c.record, c.modified, std::move(path)});
    }
  }

  std::vector<LargeFileEntry> result;
  result.reserve(final_heap.size());
  for (const auto& [size, record] : final_heap) {
    const Kept& k = kept_by_record.at(record);
    LargeFileEntry e;
    e.path = k.path;
    e.size = k.size;
    e.modified = k.modified > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                     ? std::numeric_limits<std::int64_t>::max()
                     : static_cast<std::int64_t>(k.modified);
    e.source_label = classify_file_location(e.path);
    e.risk_level = classify_file_risk(e.path);
    result.push_back(std::move(e));
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const LargeFileEntry& a, const LargeFileEntry& b) { return a.size > b.size; });

  double t = secs_since(context.start);
  g_log.info("[MFT-BigFiles] ===== 完成: Top-{}, 总 {}s =====", result.size(), fixed(t, 1));
  emit_large_file_progress(
      context, "summary", "扫描完成", result.size(), result.size(),
      strfmt("总耗时 {}s · 读盘 {}s、解析 {}s · 路径 {}s · 有效记录 {} 条 → Top {}", fixed(t, 1),
             fixed(read->io_ms / 1000.0, 1), fixed(read->parse_ms / 1000.0, 1), fixed(path_secs, 2), n, result.size()));
  return result;
}

}  // namespace marsolin::scanner::big_files
