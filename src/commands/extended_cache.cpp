#include "commands/extended_cache.h"

#include "system_slim/extended_cache_rules.h"

namespace marsolin::commands {

Result<system_slim::ExtendedCacheScanResult> scan_extended_cache() {
  return system_slim::scan_extended_cache(system_slim::embedded_cache_rules());
}

}  // namespace marsolin::commands
