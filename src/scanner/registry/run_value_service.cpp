#include "scanner/registry/run_value_service.h"

#include <chrono>

#include "cleaner/privileged_client.h"
#include "core/trim.h"
#include "platform/child_process.h"

namespace marsolin::registry {

Result<std::string> parse_whoami_sid(std::string_view output) {
  auto comma = output.rfind(',');
  auto field = trim_space(comma == std::string_view::npos ? output : output.substr(comma + 1));
  while (!field.empty() && field.front() == '"') field.remove_prefix(1);
  while (!field.empty() && field.back() == '"') field.remove_suffix(1);
  if (field.size() < 4 || !field.starts_with("S-1-")) return err("无法从 whoami 输出里解析 SID");
  return std::string(field);
}

Result<std::string> current_user_sid_from_whoami(const platform::ToolLookup& tools) {
  auto whoami = tools.find(L"whoami.exe");
  if (!whoami) return err("获取用户 SID 失败: " + whoami.error());
  platform::ChildOptions options;
  options.time_limit = std::chrono::seconds(30);
  auto run = platform::run_captured(*whoami, {L"/user", L"/fo", L"csv", L"/nh"}, options);
  if (!run) return err("获取用户 SID 失败: " + run.error());
  if (run->end != platform::ChildEnd::exited || run->exit_code != 0) return err("whoami 执行失败");
  return parse_whoami_sid(platform::utf8_lossy(run->out));
}

bool ping_privileged_service(const PrivilegedChannel& channel) {
  auto reply = cleaner::send_privileged_request("ping", {}, channel.pipe, channel.timeout_ms, channel.server);
  return reply && cleaner::trim_unicode_space(*reply) == "ok";
}

Result<void> disable_app_startup_via_service(std::string_view root, std::string_view key_path,
                                             std::string_view value_name, const platform::ToolLookup& tools,
                                             const PrivilegedChannel& channel) {
  std::string target_root(root);
  if (root == "HKCU") {
    auto sid = current_user_sid_from_whoami(tools);
    if (!sid) return std::move(sid).take_error();
    target_root = "HKU\\" + *sid;
  }
  auto reply = cleaner::send_privileged_request("disable_app_startup", {target_root, key_path, value_name},
                                                channel.pipe, channel.timeout_ms, channel.server);
  if (!reply) return std::move(reply).take_error();
  return cleaner::interpret_privileged_reply(*reply);
}

}  // namespace marsolin::registry
