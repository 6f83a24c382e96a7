#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/user_places.h"
#include "core/result.h"
#include "ipc/services.h"
#include "platform/junctions.h"
#include "platform/system_facts.h"
#include "runtime/runtime.h"
#include "shell/dialogs.h"

namespace marsolin::app {

// The elevated copy's parameters: each argument quoted by the standard
// rule (platform/command_line.h), single spaces between.
std::wstring relaunch_parameters(const std::vector<std::wstring>& args);

// Starts the program's own executable again through "runas", with the same
// arguments and the executable's folder as working directory.
Result<void> self_elevate(platform::SystemFacts& facts);

enum class Elevation { not_needed, relaunched, failed };
struct ElevationOutcome {
  Elevation state = Elevation::not_needed;
  std::string reason;  // why elevation did not happen (state == failed)
};
// Decides and, when needed, starts the elevated copy; never exits itself.
ElevationOutcome ensure_elevated(platform::SystemFacts& facts);

// Hands the user's places, decided once for the run, to where callers take
// them: the copy's Local AppData (its data directory, the copies of older
// data and web-view folders), the Documents folder (residue backups, the
// chat scan), the leftover scan's folders and the model scan's profile.
void use_user_places(const std::shared_ptr<const cleaner::UserPlaces>& places, runtime::Installation& copy,
                     ipc::Services& services);

// The whole process: logger, elevation, runtime, context, shell. The
// pickers open `dialogs`, folder moves make their junctions through `links`
// (none: the system's own) and tell `move_steps` of each step (tests).
int run(shell::Dialogs* dialogs = nullptr, std::shared_ptr<platform::DirectoryLinks> links = nullptr,
        std::function<void(std::string_view, const std::filesystem::path&)> move_steps = {});

}  // namespace marsolin::app
