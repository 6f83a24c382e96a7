#include "migration/store_file.h"

#include <chrono>
#include <cstdint>

#include "cleaner/store_file.h"
#include "core/log.h"
#include "platform/text.h"

namespace marsolin::migration {
namespace {

const diag::Logger g_log("varnwick_lib::commands::migration");

std::uint64_t unix_ms_now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

}  // namespace

Result<void> replace_store_file(const std::filesystem::path& file, std::string_view text,
                                const std::function<bool(std::string_view)>& readable, std::string_view failed) {
  return cleaner::replace_store_file(file, text,
                                     {.readable = readable,
                                      .stamp = unix_ms_now(),
                                      .failed = failed,
                                      .kept_aside = [](const std::filesystem::path& aside) {
                                        g_log.warn("无法解析的旧文件已另存为 {}", platform::to_utf8(aside.native()));
                                      }});
}

}  // namespace marsolin::migration
