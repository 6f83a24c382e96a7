#pragma once
// The owner and access list of a file or folder as the system keeps them,
// for both decisions of access_rules.h.
#include <filesystem>

#include "core/result.h"
#include "platform/access_rules.h"

namespace marsolin::platform {

// Read through a handle that does not follow a link at the path itself;
// an error when the object cannot be opened or asked.
Result<AccessFacts> read_access_facts(const std::filesystem::path& path);

// non_admin_can_write of what read_access_facts reads; what cannot be read
// counts as writable.
bool writable_by_non_admin(const std::filesystem::path& path);

}  // namespace marsolin::platform
