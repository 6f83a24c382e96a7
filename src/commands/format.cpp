#include "commands/format.h"

#include "core/format_size.h"

namespace marsolin::commands {

std::string format_size(std::uint64_t bytes) { return marsolin::format_size(bytes); }

}  // namespace marsolin::commands
