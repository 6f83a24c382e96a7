#include "migration/protected_sources.h"

#include "cleaner/path_guard.h"
#include "cleaner/path_judge.h"
#include "installed_apps/uninstall_registry.h"

namespace marsolin::migration {

SourceRules read_source_rules() { return {cleaner::read_machine_places(), cleaner::read_profile_layout()}; }

SourceRules source_rules_of(const cleaner::ProtectedPlaces& places) { return {places.machine, places.profiles}; }

std::optional<std::string> source_place_refusal(std::string_view folder, const SourceRules& rules) {
  for (const std::string& form : {std::string(folder), cleaner::resolve_on_disk(folder)}) {
    auto c = cleaner::canonical_path(form);
    if (c.usable() && cleaner::in_other_profile(c.lowered, rules.profiles)) return std::string(k_other_profile_refusal);
  }
  if (!cleaner::machine_place_holding(folder, rules.machine)) return std::nullopt;
  if (installed_apps::machine_registration_names(folder)) return std::nullopt;
  return std::string(k_machine_place_refusal);
}

}  // namespace marsolin::migration
