#pragma once
// The folders one just-uninstalled program left at the top of the
// application-data roots: those named like the program or lying at its
// install location, listed with a fixed high confidence.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/leftovers/folder_facts.h"
#include "scanner/leftovers/records.h"
#include "scanner/leftovers/vocabulary.h"

namespace marsolin::scanner::leftovers {

// What the one-program scan asks of the leftover engine. Building an engine
// may do work of its own (the leftover scan's engine reads the installed
// programs and rewrites the install history).
class LeftoverEngine {
 public:
  virtual ~LeftoverEngine() = default;
  virtual const std::vector<KnownFolderPattern>& known_folder_patterns() const = 0;
  // The installed program whose folder keys include the name; none by default.
  virtual std::optional<std::string> installed_owner_of_folder(std::string_view) const { return std::nullopt; }
};
using LeftoverEngineFactory = std::function<std::unique_ptr<LeftoverEngine>()>;

struct AppLeftoverScan {
  LeftoverEngineFactory engine;                      // none: the leftover scan's engine over `services`
  std::function<std::vector<LeftoverRoot>()> roots;  // none: leftover_scan_roots(services)
  LeftoverScanServices services;
};

inline constexpr float k_app_leftover_confidence = 0.95f;

// Largest first; equal sizes in root order, then listing order.
std::vector<LeftoverItem> scan_app_leftovers(std::string_view app_name, std::string_view install_location,
                                             const AppLeftoverScan& with = {});

}  // namespace marsolin::scanner::leftovers
