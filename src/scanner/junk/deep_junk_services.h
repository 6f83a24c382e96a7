#pragma once
// The junk scans' sessions and rules, as the junk deletes ask for them.
#include <memory>
#include <optional>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "scanner/junk/scan_engine.h"

namespace marsolin::scanner::junk {

// The quick scan's roots are read again for every request; tests give their own.
std::shared_ptr<cleaner::DeepJunkServices> make_deep_junk_services(
    std::optional<std::vector<QuickJunkRoot>> quick_roots = std::nullopt);

}  // namespace marsolin::scanner::junk
