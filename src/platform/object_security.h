#pragma once
// The owner and access list of a file or folder as the system keeps them.
#include <filesystem>

#include "platform/access_rules.h"

namespace marsolin::platform {

// Read through a handle that does not follow a link at the path itself;
// `readable` false when the object cannot be opened or asked.
ObjectSecurity read_object_security(const std::filesystem::path& path);

// non_admin_can_write of what read_object_security reads.
bool writable_by_non_admin(const std::filesystem::path& path);

}  // namespace marsolin::platform
