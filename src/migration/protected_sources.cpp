#include "migration/protected_sources.h"

#include "cleaner/path_judge.h"
#include "installed_apps/uninstall_registry.h"

namespace marsolin::migration {

std::optional<std::string> machine_place_refusal(std::string_view folder,
                                                 const std::vector<std::string>& machine_places) {
  if (!cleaner::machine_place_holding(folder, machine_places)) return std::nullopt;
  if (installed_apps::machine_registration_names(folder)) return std::nullopt;
  return std::string(k_machine_place_refusal);
}

}  // namespace marsolin::migration
