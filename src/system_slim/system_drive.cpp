#include "system_slim/system_drive.h"

#include "platform/drive_letter.h"
#include "platform/known_folders.h"

namespace marsolin::system_slim {

char system_drive_letter() {
  auto value = platform::environment_text(L"SYSTEMDRIVE");
  if (!value) return 'C';
  return platform::drive_letter_in(*value).value_or('C');
}

}  // namespace marsolin::system_slim
