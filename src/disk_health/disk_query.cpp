#include "disk_health/disk_query.h"

#include <thread>

#include "core/strfmt.h"
#include "core/trim.h"
#include "platform/child_process.h"
#include "platform/text.h"

namespace marsolin::disk_health {
namespace {

constexpr std::chrono::milliseconds k_poll{40};
constexpr char k_unreadable_output[] = "读取磁盘信息查询结果失败: ";

}  // namespace

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                      std::uint8_t(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (left == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += left == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string encoded_disk_query() {
  std::wstring wide = platform::to_wide(disk_query_script());
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  for (wchar_t c : wide) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return base64(bytes);
}

std::vector<std::wstring> disk_query_arguments() {
  return {L"-NoLogo",      L"-NoProfile",      L"-NonInteractive",
          L"-WindowStyle", L"Hidden",          L"-ExecutionPolicy",
          L"Bypass",       L"-EncodedCommand", platform::to_wide(encoded_disk_query())};
}

Result<std::vector<PhysicalDiskInfo>> read_disk_query_output(const platform::ChildOutput& output) {
  // Half an output would read as a parse failure: say what really failed.
  if (output.read_failure) return err(k_unreadable_output + *output.read_failure);
  const unsigned long exit_code = output.exit_code;
  std::string stdout_text = platform::utf8_lossy(output.out);
  std::string stderr_text = platform::utf8_lossy(output.err);
  if (exit_code != 0) {
    std::string cleaned = clean_powershell_error(stderr_text);
    if (!cleaned.empty()) return err(describe_cleaned_disk_query_error(cleaned));
    return err("Windows 磁盘信息查询失败");
  }
  std::string_view json_text = trim_space(stdout_text);
  if (json_text.empty()) {
    std::string cleaned = clean_powershell_error(stderr_text);
    if (!cleaned.empty()) return err(strfmt("Windows 未返回磁盘信息（PowerShell 退出码 {}）: {}", exit_code, cleaned));
    return err(strfmt("Windows 未返回磁盘信息（PowerShell 退出码 {}，没有 JSON 输出）", exit_code));
  }
  auto snapshot = parse_storage_snapshot(json_text);
  if (!snapshot) return err("解析 Windows 磁盘信息失败: " + snapshot.error());
  return disks_of(*snapshot);
}

Result<std::vector<PhysicalDiskInfo>> query_disk_health(const platform::ToolLookup& tools,
                                                        std::chrono::milliseconds deadline) {
  auto program = tools.find(L"powershell.exe");
  if (!program) return err("无法启动 Windows 磁盘信息查询: " + program.error());
  // Both pipes are read while it runs: output larger than a pipe's buffer
  // would otherwise stall PowerShell until the deadline.
  platform::ChildOptions options;
  options.creation_flags = CREATE_NO_WINDOW;
  options.time_limit = deadline;
  auto run = platform::ChildRun::start(*program, disk_query_arguments(), std::move(options));
  if (!run) {
    // PowerShell did start, but nothing could read what it writes.
    if (run.error() == platform::k_no_output_reader) return err(k_unreadable_output + run.error());
    return err("无法启动 Windows 磁盘信息查询: " + run.error());
  }
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  if (deadline.count() < 0 || clock::time_point::max() - start < deadline) return err("磁盘信息查询超时时间无效");
  auto until = start + deadline;
  for (;;) {
    auto ended = (*run)->has_exited(std::chrono::milliseconds(0));
    if (!ended) return err("等待磁盘信息查询失败: " + ended.error());
    if (*ended) break;
    if (clock::now() >= until) {
      (*run)->end_tree();
      (void)(*run)->wait();
      return err("读取磁盘信息超时，请稍后重试");
    }
    std::this_thread::sleep_for(k_poll);
  }
  platform::ChildOutput output = (*run)->wait();
  return read_disk_query_output(output);
}

}  // namespace marsolin::disk_health
