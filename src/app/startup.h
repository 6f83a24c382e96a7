#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/junctions.h"
#include "platform/system_facts.h"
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

// The whole process: logger, elevation, runtime, context, shell. The
// pickers open `dialogs`, folder moves make their junctions through `links`
// (none: the system's own) and tell `move_steps` of each step (tests).
int run(shell::Dialogs* dialogs = nullptr, std::shared_ptr<platform::DirectoryLinks> links = nullptr,
        std::function<void(std::string_view, const std::filesystem::path&)> move_steps = {});

}  // namespace marsolin::app
