#pragma once
// Reading a file that may not be there, without taking a file that could
// not be read for an absent one.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace marsolin::platform {

// None only when the file or its folder is not there; any other failure (held
// without share-read, refused) is an error, so callers never take a file they
// could not read for an empty one.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

}  // namespace marsolin::platform
