#pragma once
// Elevated, the browser is started on a page only it can read: any process
// of the user can read an elevated process's command line, so the launch
// code never goes there. The page lives in the admin-only home with a DACL
// of its own (Administrators and SYSTEM only) and forwards the window to
// the launch address; it goes once its code is redeemed, at the end, and at
// the next start if it was left.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::shell {

// The page's text: it sends the window on to `launch_url` at once.
std::string start_page_html(std::string_view launch_url);

// "file:///C:/…" for a full path, each byte outside the unreserved set
// percent-encoded.
std::string file_url(const std::filesystem::path& path);

class StartPage {
 public:
  // Its name in the folder it is written to.
  static constexpr std::wstring_view k_name = L"start.html";

  // Writes the page forwarding to `launch_url` in `folder` (a folder of the
  // admin-only home), removing one left by an earlier run first; answers
  // the page's file URL.
  Result<std::string> write(const std::filesystem::path& folder, std::string_view launch_url);
  // Removes the page written, once; nothing when none was.
  void remove();

 private:
  std::mutex lock_;
  std::optional<std::filesystem::path> written_;
};

}  // namespace marsolin::shell
