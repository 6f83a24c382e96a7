#include "commands/drive_arg.h"

#include "platform/known_folders.h"
#include "platform/text.h"

namespace marsolin::commands {
namespace {

std::string system_drive_text() {
  auto value = platform::environment_variable(L"SystemDrive");
  if (!value) return "C:";
  for (wchar_t c : *value) {
    if (c >= 0xD800 && c <= 0xDFFF) return "C:";  // not valid text
  }
  return platform::to_utf8(*value);
}

}  // namespace

Result<char> parse_drive_letter_arg(const std::optional<std::string>& text) {
  std::string source = text ? *text : system_drive_text();
  for (char c : source) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') return c;
  }
  return err("无效的磁盘盘符");
}

}  // namespace marsolin::commands
