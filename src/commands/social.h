#pragma once
// `scan_social_cache`: the chat programs' files by kind, with risk grades.
#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/social_scanner/social_records.h"

namespace marsolin::commands {

Result<scanner::social::SocialScanResult> scan_social_cache(ipc::AppHandle& app);

}  // namespace marsolin::commands
