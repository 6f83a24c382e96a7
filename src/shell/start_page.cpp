#include "shell/start_page.h"

#include "core/log.h"
#include "core/strfmt.h"
#include "platform/admin_only_file.h"
#include "platform/files.h"
#include "platform/text.h"

namespace marsolin::shell {
namespace {

const diag::Logger g_log("varnwick_lib::shell");
constexpr unsigned long k_not_found = 2;

}  // namespace

std::string start_page_html(std::string_view launch_url) {
  // The address is this server's own (digits, hex and "/:.#="): nothing in
  // it needs escaping in an attribute or a script string.
  return strfmt(
      "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<meta http-equiv=\"refresh\" content=\"0;url={}\">\n<script>location.replace(\"{}\")</script>\n",
      launch_url, launch_url);
}

std::string file_url(const std::filesystem::path& path) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out = "file:///";
  for (unsigned char c : platform::to_utf8(path.native())) {
    if (c == '\\') {
      out.push_back('/');
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~' || c == '/' || c == ':') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', k_hex[c >> 4], k_hex[c & 0x0f]};
    }
  }
  return out;
}

Result<std::string> StartPage::write(const std::filesystem::path& folder, std::string_view launch_url) {
  std::lock_guard guard(lock_);
  auto page = folder / std::wstring(k_name);
  // One left by a run that ended before its window redeemed the code.
  unsigned long removed = platform::delete_file_code(page);
  if (removed != 0 && removed != k_not_found) {
    return err(strfmt("无法移除上次的启动页 {}: 错误 {}", platform::to_utf8(page.native()), removed));
  }
  if (auto written = platform::write_admin_only_file(page, start_page_html(launch_url)); !written) {
    return err(strfmt("无法写入启动页 {}: {}", platform::to_utf8(page.native()), written.error()));
  }
  written_ = page;
  return file_url(page);
}

void StartPage::remove() {
  std::lock_guard guard(lock_);
  if (!written_) return;
  if (auto removed = platform::delete_file(*written_); !removed) {
    g_log.warn("无法移除启动页 {}: {}", platform::to_utf8(written_->native()), removed.error());
  }
  written_.reset();
}

}  // namespace marsolin::shell
