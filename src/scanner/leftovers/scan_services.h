#pragma once
// What the leftover scan reads of the machine besides the folders it
// scores; an empty part is the real one (the data directory excepted).
// Tests replace parts.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace marsolin::scanner::leftovers {

// One program as its uninstall key holds it: each value as text, none when
// missing or not a text kind.
struct RegisteredValues {
  std::optional<std::string> display_name;
  std::optional<std::string> install_location;
  std::optional<std::string> location_root;
  std::optional<std::string> display_icon;
  std::optional<std::string> uninstall_string;
  std::optional<std::string> publisher;
};

struct LeftoverScanServices {
  // The known folders LocalAppData and RoamingAppData.
  std::function<Result<std::filesystem::path>()> local_app_data;
  std::function<Result<std::filesystem::path>()> roaming_app_data;
  // The shared root; none: C:\ProgramData.
  std::optional<std::filesystem::path> program_data;
  // The uninstall keys' programs in reading order.
  std::function<std::vector<RegisteredValues>()> registered_programs;
  // Where the portable inventory looks, before sorting.
  std::function<std::vector<std::filesystem::path>()> portable_roots;
  // The data directory the install history lives in, asked anew at every
  // read and write; none: no history is read or written.
  std::function<std::filesystem::path()> data_directory;
  // Reads the history file: none when there is no such file, an error when
  // it is there but cannot be read.
  std::function<Result<std::optional<std::string>>(const std::filesystem::path&)> read_history;
};

}  // namespace marsolin::scanner::leftovers
