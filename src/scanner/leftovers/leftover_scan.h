#pragma once
// The uninstall-leftover scan: which folders and files under the
// application-data roots and ProgramData look like the remains of removed
// programs, with a confidence, a category, an owner and the reasons.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/leftover_whitelist.h"
#include "core/result.h"
#include "scanner/leftovers/app_leftovers.h"
#include "scanner/leftovers/app_map.h"
#include "scanner/leftovers/folder_facts.h"
#include "scanner/leftovers/records.h"
#include "scanner/leftovers/scan_services.h"
#include "scanner/leftovers/vocabulary.h"

namespace marsolin::scanner::leftovers {

class ConfidenceEngine final : public LeftoverEngine {
 public:
  InstalledAppMap app_map;
  std::vector<KnownFolderPattern> known_folder_rules;
  std::uint64_t min_folder_size = 1'048'576;
  std::uint64_t day_limit = 7;
  float confidence_threshold = 0.3f;
  bool deep_scan = true;
  // Each program's display name, publisher and install paths in one
  // lower-case text, which the emulator test searches.
  std::vector<std::string> app_texts;

  const std::vector<KnownFolderPattern>& known_folder_patterns() const override { return known_folder_rules; }
  std::optional<std::string> installed_owner_of_folder(std::string_view lower_name) const override;
};

// Reads the programs and the portable inventory once, and brings the
// install history up to date.
std::unique_ptr<ConfidenceEngine> build_confidence_engine(const LeftoverScanServices& services);
// The same engine over a map already made (tests).
std::unique_ptr<ConfidenceEngine> confidence_engine_over(InstalledAppMap map);

// The registered program a folder directly at a root belongs to, as the
// scan judges it (the folder's name, the version texts of its programs);
// none for a folder the scan lists all the same (an emulator's, an
// updater's or a cache) and for one no registered program owns.
std::optional<std::string> installed_program_owning(const ConfidenceEngine& engine,
                                                    const std::filesystem::path& folder);

// Whole days since the path (links followed) was last modified; 0 when it
// cannot be read or lies ahead.
std::uint64_t days_since_modified(const std::filesystem::path& path);

using Whitelist = std::vector<scanner::LeftoverWhitelistEntry>;

LeftoverScanResult scan_leftovers(const ConfidenceEngine& engine, const std::vector<LeftoverRoot>& roots,
                                  const Whitelist& whitelist);

// The whole scan: engine, whitelist (an unreadable one counts as empty),
// roots, passes.
LeftoverScanResult run_leftover_scan(const LeftoverScanServices& services,
                                     const std::function<Result<Whitelist>()>& load_whitelist);

}  // namespace marsolin::scanner::leftovers
