#pragma once
// Writing the HTML report of the growth screen under the name the user chose.
#include <filesystem>
#include <string>
#include <string_view>

#include "cleaner/cleaner_services.h"
#include "core/result.h"

namespace marsolin::disk_growth {

// The chosen name with the extension "html" unless it already has it (any case).
std::filesystem::path report_path_for(const std::filesystem::path& chosen);

// Writes the report and answers the path written. The chosen name may be
// replaced (the dialog asked); a name whose extension was changed here was
// never confirmed, so a file already there under it stays as it is.
Result<std::string> write_growth_report(const std::filesystem::path& chosen, std::string_view content,
                                        const cleaner::CleanerServices& cleaner);

}  // namespace marsolin::disk_growth
