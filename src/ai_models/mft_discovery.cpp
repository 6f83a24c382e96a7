#include "ai_models/mft_discovery.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "ai_models/model_folders.h"
#include "ai_models/model_rules.h"
#include "core/log.h"
#include "core/parallel.h"
#include "core/stage_timing.h"
#include "core/strfmt.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "platform/volumes.h"
#include "volume_index/engine_choice.h"
#include "volume_index/mft_reader.h"
#include "volume_index/record_paths.h"

namespace marsolin::ai_models {
namespace {

namespace mft = scanner::mft;

const diag::Logger k_log("varnwick_lib::ai_models::mft_discovery");

// What the table's streaming read keeps: the folders, and the files whose
// names make them model candidates (number, parent, name, minimum size).
class CandidateStore {
 public:
  void add(const mft::MftRecord& r, std::uint64_t minimum) {
    Entry e{r.record_number, r.parent_record, static_cast<std::uint32_t>(names_.size()),
            static_cast<std::uint32_t>(r.file_name.size()), minimum};
    names_ += r.file_name;
    auto [at, fresh] = index_.try_emplace(r.record_number, entries_.size());
    if (fresh) {
      entries_.push_back(e);
    } else {
      entries_[at->second] = e;  // a later record of the same number replaces it
    }
  }
  std::optional<mft::RecordPlace> find(std::uint64_t number) const {
    auto it = index_.find(number);
    if (it == index_.end()) return std::nullopt;
    const Entry& e = entries_[it->second];
    return mft::RecordPlace{e.parent, std::string_view(names_).substr(e.name_at, e.name_length)};
  }
  template <class Fn>
  void for_each(Fn fn) const {
    for (const auto& e : entries_) fn(e.number, e.minimum);
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t number;
    std::uint64_t parent;
    std::uint32_t name_at;
    std::uint32_t name_length;
    std::uint64_t minimum;
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
  std::string names_;
};

struct DriveStages {
  char letter;
  Clock::time_point scan_start;
  EventSink& sink;
  std::vector<PhaseDuration>& phases;
  Clock::time_point start{};

  void begin(const char* stage, const char* message) {
    start = Clock::now();
    emit_progress(sink, scan_start, start, stage, strfmt(message, letter), std::string(1, letter));
  }
  void record(const char* stage, std::string label) {
    phases.push_back(PhaseDuration{stage, std::move(label), ms_since(start)});
  }
};

struct DriveOutcome {
  bool ended_abnormally = true;
  std::vector<PhaseDuration> phases;
  Result<std::vector<LabelledModel>> models = std::vector<LabelledModel>{};
};

}  // namespace

std::vector<char> existing_drive_letters() {
  platform::QuietDriveErrors quiet;
  std::vector<char> letters;
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (platform::attributes_of(std::filesystem::path(platform::to_wide(scanner::drive_root(c))))) {
      letters.push_back(c);
    }
  }
  return letters;
}

std::optional<LabelledModel> check_model_candidate(const ModelCandidate& candidate) {
  std::filesystem::path path(platform::to_wide(candidate.path));
  auto size = platform::regular_file_size(path);
  if (!size || *size < candidate.minimum) return std::nullopt;
  std::string name(scanner::last_component(candidate.path));
  if (name.empty()) name = "未知模型";
  return LabelledModel{model_source_label(candidate.path), AiModelFile{std::move(name), *size, std::move(path)}};
}

Result<std::vector<LabelledModel>> scan_drive_models_mft(char letter, const std::vector<std::string>& covered_keys,
                                                         Clock::time_point scan_start, EventSink& sink,
                                                         std::vector<PhaseDuration>& phases,
                                                         const VolumeOpener& open_volume) {
  DriveStages stages{letter, scan_start, sink, phases};

  stages.begin("mftEnumerate", "正在读取 {} 盘 NTFS 主文件表");
  mft::FolderStore folders;
  CandidateStore candidates;
  // Names are tested where the table is parsed, side by side; the few files
  // let through are named again here, in order.
  mft::RecordFilter keep = [](const mft::MftRecord& r) {
    return r.is_directory || classify_model_name(r.file_name).has_value();
  };
  mft::RecordVisitor visit = [&](mft::MftRecord& r) {
    if (r.is_directory) {
      folders.add(r);
    } else if (auto minimum = classify_model_name(r.file_name)) {
      candidates.add(r, *minimum);
    }
  };
  mft::TableOrWalk<mft::MftReadStats> engines;
  engines.table = [&]() -> Result<mft::MftReadStats> {
    auto volume = open_volume ? open_volume(letter) : mft::open_ntfs_volume(letter);
    if (!volume) return std::move(volume).take_error();
    return mft::read_mft_records(*volume, {}, keep, visit);  // the volume closes on return
  };
  engines.ends_scan = [](const std::string&) { return true; };  // this pass has no walk
  auto read = mft::run_table_or_walk(mft::table_only_choice(), engines).answer;
  if (!read) return std::move(read).take_error();
  folders.finish();
  k_log.info("[AiModels-MFT] {} 盘读取完成：{} 条记录，分段 {}，读盘 {}ms，解析 {}ms", letter, read->record_count,
             read->fragment_count, read->io_ms, read->parse_ms);
  stages.record("mftEnumerate", strfmt("{} 盘 MFT 读取（分段 {} · 读盘 {}s、解析 {}s）", letter, read->fragment_count,
                                       seconds_text(read->io_ms), seconds_text(read->parse_ms)));

  // The read kept only files whose names are model names; this stage makes
  // the candidate map of them.
  stages.begin("mftFilter", "正在筛选 {} 盘大模型候选");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> wanted;
  wanted.reserve(candidates.size());
  candidates.for_each([&](std::uint64_t number, std::uint64_t minimum) { wanted.emplace_back(number, minimum); });
  stages.record("mftFilter", strfmt("{} 盘候选筛选", letter));
  if (wanted.empty()) return std::vector<LabelledModel>{};

  stages.begin("mftPaths", "正在重建 {} 盘模型路径");
  mft::RecordPaths places(
      [&](std::uint64_t number) -> std::optional<mft::RecordPlace> {
        if (auto folder = folders.find(number)) return folder;
        return candidates.find(number);
      },
      letter);
  std::vector<ModelCandidate> placed;
  for (const auto& [number, minimum] : wanted) {
    if (!places.resolve(number)) continue;
    if (const std::string* path = places.path_of(number)) placed.push_back(ModelCandidate{*path, minimum});
  }
  stages.record("mftPaths", strfmt("{} 盘路径重建", letter));
  if (placed.empty()) return std::vector<LabelledModel>{};

  stages.begin("mftMetadata", "正在校验 {} 盘候选文件大小");
  folders = mft::FolderStore();
  std::vector<ModelCandidate> checked;
  for (auto& c : placed) {
    if (is_excluded_model_path(c.path) || !looks_like_model_file(c.path)) continue;
    if (!covered_keys.empty()) {
      std::string key = root_match_key(std::filesystem::path(platform::to_wide(c.path)));
      bool covered = false;
      for (const auto& root : covered_keys) {
        if (key_under_root(key, root)) {
          covered = true;
          break;
        }
      }
      if (covered) continue;
    }
    checked.push_back(std::move(c));
  }
  std::vector<std::optional<LabelledModel>> kept(checked.size());
  tasks::parallel_for(checked.size(), [&](std::size_t i) { kept[i] = check_model_candidate(checked[i]); });
  std::vector<LabelledModel> models;
  for (auto& k : kept) {
    if (k) models.push_back(std::move(*k));
  }
  stages.record("mftMetadata", strfmt("{} 盘候选校验", letter));
  return models;
}

MftDiscoveryResult discover_models_mft(const std::vector<CoveredRoot>& covered, Clock::time_point scan_start,
                                       EventSink& sink, const std::vector<char>& drives,
                                       const VolumeOpener& open_volume) {
  MftDiscoveryResult result;
  std::vector<char> ntfs;
  {
    platform::QuietDriveErrors quiet;
    for (char letter : drives) {
      if (mft::is_ntfs_volume(letter)) ntfs.push_back(letter);
    }
  }
  if (ntfs.empty()) return result;
  // Computed once per scan: the same keys a fresh comparison would make.
  std::vector<std::string> covered_keys;
  for (const auto& root : covered) covered_keys.push_back(root_match_key(root.path));

  std::vector<DriveOutcome> outcomes(ntfs.size());
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < ntfs.size(); ++i) {
    workers.emplace_back([&, i] {
      DriveOutcome& out = outcomes[i];
      try {
        out.models = scan_drive_models_mft(ntfs[i], covered_keys, scan_start, sink, out.phases, open_volume);
        out.ended_abnormally = false;
      } catch (...) {
        // Leaves no trace: the other drives go on.
      }
    });
  }
  for (auto& w : workers) w.join();

  std::vector<std::string> labels;  // in the order first seen
  std::map<std::string, std::vector<AiModelFile>> by_label;
  for (std::size_t i = 0; i < ntfs.size(); ++i) {
    auto& out = outcomes[i];
    if (out.ended_abnormally) continue;
    result.phase_durations.insert(result.phase_durations.end(), out.phases.begin(), out.phases.end());
    if (!out.models) {
      result.warnings.push_back(strfmt("{}: {}", ntfs[i], out.models.error()));
      continue;
    }
    for (auto& m : *out.models) {
      auto [it, fresh] = by_label.try_emplace(m.label);
      if (fresh) labels.push_back(m.label);
      it->second.push_back(std::move(m.model));
    }
  }
  for (const auto& label : labels) {
    AiModelSource source{label, {}, 0, 0, std::move(by_label[label])};
    sort_models_by_size(source.models);
    recount(source);
    const auto& largest = source.models.front().path;
    source.path = platform::regular_file_size(largest) ? largest.parent_path() : largest;
    result.sources.push_back(std::move(source));
  }
  std::stable_sort(result.sources.begin(), result.sources.end(),
                   [](const AiModelSource& a, const AiModelSource& b) { return a.total_size > b.total_size; });
  return result;
}

}  // namespace marsolin::ai_models
