#pragma once
// `scan_ai_model_assets`: the local AI models by source, optionally with the
// deep pass over the NTFS drives; `delete_ai_model`: one of them deleted.
#include <optional>

#include <string>

#include "ai_models/model_records.h"
#include "cleaner/enhanced_delete.h"
#include "core/result.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<ai_models::AiModelScanResult> scan_ai_model_assets(ipc::AppHandle& app,
                                                          std::optional<bool> enable_deep_discovery);
Result<cleaner::EnhancedDeleteSummary> delete_ai_model(ipc::AppHandle& app, std::string path);

}  // namespace marsolin::commands
