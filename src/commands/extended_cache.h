#pragma once
#include "core/result.h"
#include "system_slim/extended_cache.h"

namespace marsolin::commands {

// Command `scan_extended_cache`: over the rules built into the program.
Result<system_slim::ExtendedCacheScanResult> scan_extended_cache();

}  // namespace marsolin::commands
