#include "commands/ai_models.h"

#include "ai_models/discovery.h"
#include "ai_models/model_delete.h"
#include "core/tasks.h"

namespace marsolin::commands {

Result<ai_models::AiModelScanResult> scan_ai_model_assets(ipc::AppHandle& app,
                                                          std::optional<bool> enable_deep_discovery) {
  const bool deep = enable_deep_discovery.value_or(false);
  // The body waits for its worker, so the handle outlives it.
  ipc::AppHandle* handle = &app;
  return tasks::run_blocking("AI 资产扫描任务异常：", [deep, handle] {
    const auto& services = handle->services();
    const bool elevated = deep && services.system().is_elevated();
    return ai_models::discover_ai_models(deep, elevated, *handle, services.ai_models);
  });
}

Result<cleaner::EnhancedDeleteSummary> delete_ai_model(ipc::AppHandle& app, std::string path) {
  const auto& services = app.services().cleaner;
  const auto& models = app.services().ai_models;
  return tasks::run_blocking("AI 模型删除任务异常：", [&path, &services, &models] {
    return ai_models::delete_ai_model(path, services, models);
  });
}

}  // namespace marsolin::commands
