#pragma once
// The model scan: the four platform detectors side by side, duplicates
// removed, the optional deep pass over the NTFS drives, same-named sources
// merged and the totals summed. It never fails: problems become warnings.
#include <filesystem>
#include <string>
#include <vector>

#include "ai_models/ai_model_services.h"
#include "ai_models/mft_discovery.h"
#include "ai_models/model_records.h"
#include "core/event_sink.h"

namespace marsolin::ai_models {

inline constexpr std::string_view k_elevation_warning =
    "深度发现需要以管理员身份运行：未提权无法读取磁盘主文件表，本次只扫描了已知模型目录";

AiModelScanResult discover_ai_models(bool deep, bool elevated, EventSink& sink, const AiModelServices& services);

// Whether the scan could list this file as a model: by the volume pass's
// rules (name, size, place), or as a file of a model store a detector finds.
bool model_scan_could_list(const std::filesystem::path& file, const AiModelServices& services);

std::vector<AiModelSource> dedupe_model_sources(std::vector<AiModelSource> sources);
std::vector<AiModelSource> merge_sources_by_name(std::vector<AiModelSource> sources);
// The summary's two steps: duplicates removed, then same-named sources
// merged into the one the pipeline found first, so a platform keeps its own
// folder when the volume pass found more under its name.
std::vector<AiModelSource> summarise_sources(std::vector<AiModelSource> sources);
std::vector<CoveredRoot> collect_covered_roots(const std::vector<AiModelSource>& sources);

// How two reports of one model are recognised (a file by its path alone, a
// folder also by source and model name).
std::string model_key(const std::string& source_name, const AiModelFile& model);

void record_phase(std::vector<PhaseDuration>& phases, std::string stage, std::string label, Clock::time_point start);

}  // namespace marsolin::ai_models
