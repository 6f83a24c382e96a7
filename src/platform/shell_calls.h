#pragma once
// The two shell services the registry cleaners use: display texts stored as
// resource references, and telling Explorer that associations changed.
#include <optional>
#include <string>
#include <string_view>

namespace marsolin::platform {

// An indirect text ("@<module>,-<id>") loaded as the shell loads it, into
// 512 UTF-16 units; none when the shell cannot load it or fills them all.
std::optional<std::string> load_indirect_string(std::string_view text);

// SHChangeNotify(SHCNE_ASSOCCHANGED): Explorer reads menus and icons again.
void notify_associations_changed();

}  // namespace marsolin::platform
