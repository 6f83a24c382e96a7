#pragma once
// What the page may ask of the application itself (`POST /app/<op>`): its
// version and identifier, opening a web or mail link in the system's
// handler, showing a file in Explorer, exit and restart.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "platform/system_facts.h"

namespace marsolin::shell {

class MainLoop;

// Only http:, https:, mailto: and tel: links, with no blank or control character.
Result<void> check_open_url(std::string_view url);
// Only an absolute path (drive or UNC) of an item that exists.
Result<std::filesystem::path> check_reveal_path(std::string_view path);

class AppFacility {
 public:
  virtual ~AppFacility() = default;
  virtual Result<void> open_url(const std::string& url) = 0;                // checked already
  virtual Result<void> reveal_item(const std::filesystem::path& item) = 0;  // checked already
  virtual Result<void> start_new_copy() = 0;                                // the restart's new process
};

// The system's: the default handler, Explorer, the running executable.
class SystemAppFacility final : public AppFacility {
 public:
  explicit SystemAppFacility(platform::SystemFacts& facts) : facts_(facts) {}
  Result<void> open_url(const std::string& url) override;
  Result<void> reveal_item(const std::filesystem::path& item) override;
  Result<void> start_new_copy() override;

 private:
  platform::SystemFacts& facts_;
};

Result<Json> app_operation(AppFacility& app, MainLoop& loop, std::string_view op, const Json& body);

}  // namespace marsolin::shell
