#pragma once

namespace marsolin::system_slim {

// The drive Windows is installed on: the first ASCII letter of SYSTEMDRIVE,
// 'C' when the variable is unset, not valid Unicode or holds no letter.
char system_drive_letter();

}  // namespace marsolin::system_slim
