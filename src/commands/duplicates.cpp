#include "commands/duplicates.h"

#include "core/tasks.h"
#include "scanner/duplicates/duplicate_finder.h"

namespace marsolin::commands {

Result<std::vector<scanner::duplicates::DuplicateGroup>> scan_duplicate_files(std::optional<std::string> drive_letter) {
  char letter = scanner::duplicates::drive_letter_of(drive_letter);
  return tasks::run_blocking("扫描任务异常: ", [letter] { return scanner::duplicates::find_duplicate_files(letter); });
}

}  // namespace marsolin::commands
