#pragma once
// The folders one just-uninstalled program left at the top of the
// application-data roots: those named like the program or lying at its
// install location, listed with a fixed high confidence.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "scanner/leftovers/folder_facts.h"
#include "scanner/leftovers/records.h"
#include "scanner/leftovers/vocabulary.h"

namespace marsolin::scanner::leftovers {

// What the one-program scan asks of the leftover engine. Building an engine
// may do work of its own (the leftover scan's engine reads the installed
// programs); this scan uses only its known-folder patterns.
class LeftoverEngine {
 public:
  virtual ~LeftoverEngine() = default;
  virtual const std::vector<KnownFolderPattern>& known_folder_patterns() const = 0;
};
using LeftoverEngineFactory = std::function<std::unique_ptr<LeftoverEngine>()>;

// An engine that holds the known-folder patterns and nothing else.
std::unique_ptr<LeftoverEngine> patterns_only_engine();

struct AppLeftoverScan {
  LeftoverEngineFactory engine;                      // none: patterns_only_engine
  std::function<std::vector<LeftoverRoot>()> roots;  // none: leftover_scan_roots
};

inline constexpr float k_app_leftover_confidence = 0.95f;

// Largest first; equal sizes in root order, then listing order.
std::vector<LeftoverItem> scan_app_leftovers(std::string_view app_name, std::string_view install_location,
                                             const AppLeftoverScan& with = {});

}  // namespace marsolin::scanner::leftovers
