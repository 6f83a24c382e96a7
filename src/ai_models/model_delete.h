#pragma once
// Deleting one model the model scan reported: a model file through the
// enhanced delete (no reboot marking), or a model package folder removed
// whole; both answer the enhanced delete's summary.
#include <filesystem>
#include <string>

#include "ai_models/ai_model_services.h"
#include "cleaner/cleaner_services.h"
#include "cleaner/enhanced_delete.h"
#include "core/result.h"

namespace marsolin::ai_models {

// The refusals of a path that is no model are error texts; a model that
// could not be deleted is a failed entry of the summary.
// A file goes only when the model scan could list it.
Result<cleaner::EnhancedDeleteSummary> delete_ai_model(const std::string& path,
                                                       const cleaner::CleanerServices& services,
                                                       const AiModelServices& models);

// Removes a package folder (a link given as the folder is removed as a
// link, its target untouched) after the cleaner's judge let it pass.
cleaner::EnhancedDeleteSummary delete_model_package(const std::filesystem::path& folder,
                                                    const cleaner::CleanerServices& services);

}  // namespace marsolin::ai_models
