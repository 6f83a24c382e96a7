#pragma once
// One row of the app-migration screen's program list: whether an installed
// program may be moved to another drive, and why not.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace marsolin::installed_apps {

struct MigratableApp {
  std::string name;
  std::string location;
  std::uint64_t size = 0;
  std::string publisher;
  bool movable = false;  // exactly when blocked_reason is none
  std::optional<std::string> blocked_reason;
  // Registered under HKLM, where only administrators write (not answered).
  bool machine_registered = false;
};

inline void to_json(Json& j, const MigratableApp& a) {
  j = Json{{"name", a.name},       {"location", a.location},
           {"size", a.size},       {"publisher", a.publisher},
           {"movable", a.movable}, {"blocked_reason", a.blocked_reason ? Json(*a.blocked_reason) : Json(nullptr)}};
}

}  // namespace marsolin::installed_apps
