#include "scanner/junk/deep_junk_drive.h"

#include <windows.h>

#include <unordered_set>

#include "core/log.h"
#include "core/parallel.h"
#include "core/strfmt.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/junk/deep_junk_classifier.h"
#include "scanner/junk/deep_junk_progress.h"
#include "scanner/junk/deep_junk_walk.h"
#include "volume_index/ntfs_volume.h"
#include "volume_index/record_paths.h"

namespace marsolin::scanner::junk {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::deep_junk");

class WalkEngine final : public DeepJunkDriveEngine {
 public:
  Result<DriveScan> scan_drive(const DriveScanRequest& r) override {
    return scan_drive_deep_junk_walk(r.letter, r.app, r.scan_start, r.file_system, r.warning);
  }
};

constexpr std::size_t k_chunk = 16'384;

struct Candidate {
  std::size_t index = 0;
  std::uint8_t code = 0;
  std::string path;
};

struct TopUpRoot {
  std::string path;
  std::uint32_t depth = 0;
};

std::string join(const std::string& base, const std::string& name) {
  if (!base.empty() && (base.back() == '\\' || base.back() == '/')) return base + name;
  return base + "\\" + name;
}

// One top-up root: its files and those of its sub-folders, classified, each
// path once, measured from the file system.
std::vector<MatchedFile> walk_top_up_root(const TopUpRoot& root) {
  std::vector<MatchedFile> out;
  // A known folder that is itself a link is not entered either.
  auto facts = platform::entry_facts(platform::to_wide(root.path));
  if (!facts || facts->is_link()) return out;
  std::vector<std::string> files, folders;
  list_directory_level(root.path, root.depth, files, folders);
  std::vector<std::vector<std::string>> below(folders.size());
  tasks::parallel_for(folders.size(),
                      [&](std::size_t i) { walk_directory_tree(folders[i], root.depth - 1, below[i]); });
  for (auto& b : below) files.insert(files.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  std::vector<std::uint8_t> codes(files.size(), k_not_junk);
  tasks::parallel_for(files.size(), [&](std::size_t i) { codes[i] = classify_deep_junk_path(files[i]); });
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (codes[i] == k_not_junk) continue;
    if (!seen.insert(platform::ascii_lower(files[i])).second) continue;
    auto stat = platform::stat_entry(platform::to_wide(files[i]));
    if (!stat) continue;
    MatchedFile m;
    m.code = codes[i];
    auto cut = files[i].find_last_of('\\');
    m.file.name = cut == std::string::npos ? files[i] : files[i].substr(cut + 1);
    m.file.path = files[i];
    m.file.size = stat->size;
    m.file.modified_time = platform::unix_seconds(stat->last_write_ticks);
    m.file.category = static_cast<CleanupCategory>(m.code);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

MftSource volume_mft_source() {
  return [](char letter, const mft::ProgressStep& step, const mft::RecordVisitor& visit) -> Result<mft::MftReadStats> {
    auto volume = mft::open_ntfs_volume(letter);
    if (!volume) return std::move(volume).take_error();
    return mft::read_mft_records(*volume, step, visit);  // the volume is closed on return
  };
}

namespace {

// The files of a table as they stream by, with only what the classifier and
// the result need; the names in one block.
class FileStore {
 public:
  struct Entry {
    std::uint64_t record;
    std::uint64_t parent;
    std::uint64_t size;
    std::uint64_t modified;
    std::uint32_t name_at;
    std::uint32_t name_length;
  };
  void add(const mft::MftRecord& r) {
    entries_.push_back({r.record_number, r.parent_record, r.has_size ? r.data_size : 0, r.modified_secs,
                        static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(r.file_name.size())});
    names_ += r.file_name;
  }
  void finish() {
    entries_.shrink_to_fit();
    names_.shrink_to_fit();
  }
  const std::vector<Entry>& entries() const { return entries_; }
  std::string_view name_of(const Entry& e) const { return std::string_view(names_).substr(e.name_at, e.name_length); }

 private:
  std::vector<Entry> entries_;
  std::string names_;
};

}  // namespace

Result<DriveScan> scan_drive_deep_junk_mft(const DriveScanRequest& request, const MftSource& source) {
  auto start = std::chrono::steady_clock::now();
  char letter = request.letter;
  std::string label = drive_label(letter);
  auto* app = request.app;
  auto scan_start = request.scan_start;
  auto& cancelled = deep_scan_cancelled();
  emit_deep_junk_progress(app, "mft", label, "正在读取 NTFS 主文件表", 0, 0, scan_start);

  DriveScan scan;
  auto& rec = scan.record;
  auto t = std::chrono::steady_clock::now();
  // A file's folder may come after it, so files are kept in compact form and
  // classified once every folder is known.
  mft::FolderStore folder_store;
  FileStore files;
  auto read = source(
      letter,
      [&](std::uint64_t slots) {
        if (cancelled.load(std::memory_order_relaxed)) return true;
        emit_deep_junk_progress(app, "mft", label, strfmt("正在读取 NTFS 主文件表，已检查 {} 条记录", slots), slots, 0,
                                scan_start);
        return cancelled.load(std::memory_order_relaxed);
      },
      [&](mft::MftRecord& r) {
        if (r.is_directory) {
          folder_store.add(r);
        } else {
          files.add(r);
        }
      });
  if (!read) return std::move(read).take_error();
  push_stage_duration(rec.stage_durations, "mft", t);
  if (cancelled.load()) return err(k_scan_cancelled);
  folder_store.finish();
  files.finish();
  const std::uint64_t record_count = read->record_count;
  if (read->unplaceable_names != 0) {
    g_log.warn("{} 盘跳过 {} 条名称无法组成路径的记录（首条记录号 {}）", letter, read->unplaceable_names,
               read->first_unplaceable_record);
  }
  rec.mft_fragments = read->fragment_count;
  rec.mft_io_ms = read->io_ms;
  rec.mft_parse_ms = read->parse_ms;

  emit_deep_junk_progress(app, "path", label, "正在重建候选文件路径", record_count, 0, scan_start);
  // Paths only for the folders that hold files.
  t = std::chrono::steady_clock::now();
  mft::RecordPaths folder_paths([&](std::uint64_t record) { return folder_store.find(record); }, letter);
  for (const auto& f : files.entries()) folder_paths.resolve(f.parent);
  push_stage_duration(rec.stage_durations, "path", t);

  t = std::chrono::steady_clock::now();
  const auto& entries = files.entries();
  std::size_t chunks = (entries.size() + k_chunk - 1) / k_chunk;
  std::vector<std::vector<Candidate>> per_chunk(chunks);
  tasks::parallel_for(chunks, [&](std::size_t c) {
    std::string scratch, path;
    scratch.reserve(512);
    path.reserve(512);
    std::size_t end = std::min(entries.size(), (c + 1) * k_chunk);
    for (std::size_t i = c * k_chunk; i < end; ++i) {
      if (cancelled.load(std::memory_order_relaxed)) return;
      const auto& f = entries[i];
      const std::string* parent = folder_paths.path_of(f.parent);
      if (!parent) continue;
      path.assign(*parent);
      if (path.empty() || (path.back() != '\\' && path.back() != '/')) path.push_back('\\');
      path.append(files.name_of(f));
      std::uint8_t code = classify_deep_junk_path(path, scratch);
      if (code != k_not_junk) per_chunk[c].push_back({i, code, path});
    }
  });
  std::vector<Candidate> matched;
  for (auto& list : per_chunk) {
    for (auto& cand : list) matched.push_back(std::move(cand));
  }
  // Of two files whose paths differ only in case the lower record number
  // stays (records completed from extension records arrive last).
  std::stable_sort(matched.begin(), matched.end(), [&](const Candidate& a, const Candidate& b) {
    return entries[a.index].record < entries[b.index].record;
  });
  std::vector<Candidate> candidates;
  std::unordered_set<std::string> kept_paths;
  for (auto& cand : matched) {
    if (kept_paths.insert(platform::ascii_lower(cand.path)).second) candidates.push_back(std::move(cand));
  }
  push_stage_duration(rec.stage_durations, "filter", t);
  emit_deep_junk_progress(app, "filter", label, strfmt("规则筛选完成：{} 个候选文件", candidates.size()), record_count,
                          candidates.size(), scan_start);
  rec.drive_letter = label;
  rec.file_system = "NTFS";
  rec.backend = "mft";
  if (candidates.empty()) {
    rec.total_duration_ms = whole_ms_since(start);
    return scan;
  }
  for (auto& cand : candidates) {
    const auto& f = entries[cand.index];
    MatchedFile m;
    m.code = cand.code;
    m.file.path = std::move(cand.path);
    m.file.name = std::string(files.name_of(f));
    m.file.size = f.size;
    m.file.modified_time = static_cast<std::int64_t>(f.modified);
    m.file.category = static_cast<CleanupCategory>(cand.code);
    scan.files.push_back(std::move(m));
  }

  t = std::chrono::steady_clock::now();
  std::unordered_set<std::string> seen;
  collect_deep_junk_paths(scan.files, seen);
  emit_deep_junk_progress(app, "walkdir", label, "正在补扫系统缓存目录，兜底 MFT 未覆盖的文件", scan.files.size(),
                          scan.files.size(), scan_start);
  std::uint32_t depth = deep_scan_max_depth().load();
  std::string root = label + "\\";
  std::vector<TopUpRoot> wanted;
  for (auto& d : deep_junk_system_cache_dirs(root)) wanted.push_back({d, depth});
  for (auto& profile : profile_folders(root)) {
    for (auto& d : profile_top_up_dirs(profile)) wanted.push_back({d, depth});
  }
  wanted.push_back({join(root, "ProgramData\\Microsoft\\Windows\\WER"), std::max<std::uint32_t>(2, depth)});
  wanted.push_back({join(root, "Windows\\LiveKernelReports"), std::max<std::uint32_t>(1, depth)});
  std::vector<TopUpRoot> chosen;
  std::vector<std::string> chosen_paths;
  bool stopped = false;
  for (auto& w : wanted) {
    if (cancelled.load()) {
      stopped = true;
      break;
    }
    if (is_under_any_root(w.path, chosen_paths)) continue;
    chosen_paths.push_back(w.path);
    chosen.push_back(std::move(w));
  }
  if (!stopped) {
    std::vector<std::vector<MatchedFile>> walked(chosen.size());
    tasks::parallel_for(chosen.size(), [&](std::size_t i) { walked[i] = walk_top_up_root(chosen[i]); });
    for (auto& list : walked) {
      for (auto& m : list) {
        if (seen.insert(platform::ascii_lower(m.file.path)).second) scan.files.push_back(std::move(m));
      }
    }
  }
  push_stage_duration(rec.stage_durations, "walkdir", t);
  finish_drive_files(scan);
  rec.total_duration_ms = whole_ms_since(start);
  emit_deep_junk_progress(app, "result", label, label + " 盘候选结果整理完成", scan.files.size(), scan.files.size(),
                          scan_start);
  return scan;
}

namespace {

class TableEngine final : public DeepJunkDriveEngine {
 public:
  Result<DriveScan> scan_drive(const DriveScanRequest& r) override {
    return scan_drive_deep_junk_mft(r, volume_mft_source());
  }
};

}  // namespace

DeepJunkDriveEngine& table_deep_junk_engine() {
  static TableEngine engine;
  return engine;
}

DeepJunkDriveEngine& walk_deep_junk_engine() {
  static WalkEngine engine;
  return engine;
}

DriveEngineSetup default_drive_engine_setup() {
  DriveEngineSetup s;
  s.table = &table_deep_junk_engine();
  s.walk = &walk_deep_junk_engine();
  s.facts = &mft::system_volume_facts();
  return s;
}

Result<DriveScan> scan_drive_deep_junk(char letter, EventSink* app, std::chrono::steady_clock::time_point scan_start,
                                       const DriveEngineSetup& setup) {
  DriveScanRequest request{letter, app, scan_start, "", std::nullopt};
  mft::TableOrWalk<DriveScan> engines{
      .table = [&] { return setup.table->scan_drive(request); },
      .walk =
          [&](const mft::WalkReason& why) {
            if (why.cause == mft::WalkCause::TableFailed) {
              g_log.warn("{} 盘 MFT 深度扫描失败，降级为受控遍历: {}", letter, why.table_error);
              request.file_system = "NTFS";
              request.warning = "MFT 扫描失败，已降级为受控目录遍历: " + why.table_error;
            } else {
              request.file_system = "非 NTFS";
              request.warning = "非 NTFS 分区使用受控目录遍历，未执行 MFT 扫描";
            }
            return setup.walk->scan_drive(request);
          },
      .ends_scan = [](const std::string& error) { return error == k_scan_cancelled; },
  };
  // The volume open tells whether the rights are there; its failure is the walk's warning.
  auto choice = mft::choose_volume_engine(letter, *setup.facts, mft::Elevation::LeftToTheRead);
  return mft::run_table_or_walk(choice, engines).answer;
}

}  // namespace marsolin::scanner::junk
