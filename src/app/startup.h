#pragma once
#include <string>
#include <vector>

#include "core/result.h"

namespace marsolin::app {

// The elevated copy's parameters: each argument quoted by the standard
// rule (platform/command_line.h), single spaces between.
std::wstring relaunch_parameters(const std::vector<std::wstring>& args);

// Starts the program's own executable again through "runas", with the same
// arguments and the executable's folder as working directory.
Result<void> self_elevate();

enum class Elevation { not_needed, relaunched, failed };
struct ElevationOutcome {
  Elevation state = Elevation::not_needed;
  std::string reason;  // why elevation did not happen (state == failed)
};
// Decides and, when needed, starts the elevated copy; never exits itself.
ElevationOutcome ensure_elevated();

// The whole process: logger, elevation, runtime, context, shell.
int run();

}  // namespace marsolin::app
