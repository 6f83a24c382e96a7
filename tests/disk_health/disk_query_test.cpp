// The disk query through the real process code under Wine, PowerShell
// replaced by the stand-in tool: the arguments it is started with, and its
// answers replayed (errors, silence, white space, standard error alone,
// unreadable output, an error with no disk, 1 MiB of output, a sleeper).
#include "disk_health/disk_query.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "commands/recording_app.h"
#include "core/string_bounds.h"
#include "ipc/call.h"
#include "platform/child_process.h"
#include "platform/text.h"
#include "support/stand_in.h"

namespace marsolin::disk_health {
namespace {

namespace fs = std::filesystem;

class DiskQuery : public ::testing::Test {
 protected:
  DiskQuery() : tools_(L"dh-query") {}

  fs::path beside(const std::wstring& name) { return tools_.lookup().find(L"powershell").value().parent_path() / name; }
  void write_beside(const std::wstring& name, std::string_view bytes) {
    fs::create_directories(beside(name).parent_path());
    std::ofstream(beside(name), std::ios::binary) << bytes;
  }
  Result<std::vector<PhysicalDiskInfo>> run(std::string_view script,
                                            std::chrono::milliseconds deadline = k_disk_query_deadline) {
    tools_.install(L"powershell", script);
    return query_disk_health(tools_.lookup(), deadline);
  }
  static std::string error_of(const Result<std::vector<PhysicalDiskInfo>>& r) { return r ? "<disks>" : r.error(); }

  test_support::StandInTools tools_;
};

TEST_F(DiskQuery, StartedByItsPathWithTheEncodedScript) {
  auto r = run("record args.jsonl\nout-text {\"physical_disks\":{\"number\":3,\"model\":\"m\"}}\n");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].number, 3u);
  std::ifstream in(beside(L"args.jsonl"), std::ios::binary);
  std::string line;
  std::getline(in, line);
  Json recorded = Json::parse(line);
  std::vector<std::string> args = recorded["args"];
  ASSERT_EQ(args.size(), 9u) << line.substr(0, 300);
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  EXPECT_TRUE(recorded["line"].get<std::string>().starts_with(
      "\"" + platform::to_utf8(beside(L"powershell.exe").native()) + "\" "));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                      "-ExecutionPolicy", "Bypass", "-EncodedCommand"}));
  EXPECT_EQ(args.back(), encoded_disk_query());
  // disk_query_args.py decodes the recorded line on its own.
  if (auto keep = std::getenv("MARSOLIN_DISK_QUERY_ARGS")) std::ofstream(keep, std::ios::binary) << line << "\n";
  EXPECT_TRUE(disk_query_script().starts_with("\n"));
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foob"), "Zm9vYg==");
}

TEST_F(DiskQuery, EveryWayPowerShellCanEndIsAnswered) {
  write_beside(L"clixml.txt",
               "#< CLIXML\r\n<Objs Version=\"1.1.0.1\"><S S=\"Error\">Get-CimInstance : Access denied "
               "_x000D__x000A_</S><S S=\"Error\">0x80041003_x000D__x000A_</S></Objs>");
  write_beside(L"error-no-disk.json",
               "{\"physical_disks\":[],\"partitions\":[],\"error\":\"Invalid namespace HRESULT 0x8004100E\"}");
  std::string long_error(200, 'e');
  write_beside(L"long-error.json", "{\"physical_disks\":[],\"error\":\"" + long_error + "\"}");
  struct Case {
    const char* script;
    std::string answer;
  };
  const Case cases[] = {
      {"err clixml.txt\nexit 1\n", "没有权限读取系统 WMI 信息，请以管理员身份运行后重试。"},
      {"exit 1\n", "Windows 磁盘信息查询失败"},
      // Cleaned once: a message that itself holds "&lt;" keeps it.
      {"err-text boom &amp;lt;b&amp;gt;\nexit 1\n", "无法读取系统磁盘信息：boom &lt;b&gt;"},
      {"out-text  \\r\\n \\t\nexit 0\n", "Windows 未返回磁盘信息（PowerShell 退出码 0，没有 JSON 输出）"},
      {"err-text  something   failed\\r\\n\n", "Windows 未返回磁盘信息（PowerShell 退出码 0）: something failed"},
      {"out error-no-disk.json\n",
       "系统 WMI 存储信息不完整，无法读取磁盘列表。可尝试以管理员身份运行，或重启系统后重试。"},
      {"out long-error.json\n", "无法读取系统磁盘信息：" + long_error.substr(0, 180) + "…"},
      {"out-text {\"physical_disks\":[],\"partitions\":[],\"error\":null}\n", "未发现可读取的物理磁盘"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(run(c.script)), c.answer) << c.script;
  auto unreadable = run("out-text {\"physical_disks\":{\"size\":-5}}\n");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("解析 Windows 磁盘信息失败: ")) << unreadable.error();
  // A pipe that broke off mid-read leaves half a snapshot: that is no parse failure.
  platform::ChildOutput cut;
  cut.out = "{\"physical_disks\":[{\"number\":0";
  cut.read_failure = "拒绝访问。 (os error 5)";
  EXPECT_EQ(error_of(read_disk_query_output(cut)), "读取磁盘信息查询结果失败: 拒绝访问。 (os error 5)");
}

TEST_F(DiskQuery, LargeOutputIsReadWhileItRunsAndASleeperIsEnded) {
  // More than any pipe buffer, on both pipes: answered, not timed out.
  auto big =
      run("out-text {\"physical_disks\":{\"number\":1,\"model\":\"\nfill-out 1048576 a\nfill-err 1048576 w\n"
          "out-text \"}}\n",
          std::chrono::milliseconds(8000));
  ASSERT_TRUE(big) << big.error().substr(0, 200);
  EXPECT_EQ((*big)[0].model.size(), 1048576u);

  auto slept = run("write-pid sleeper.pid\nsleep 60000\nout-text {}\n", std::chrono::milliseconds(1500));
  EXPECT_EQ(error_of(slept), "读取磁盘信息超时，请稍后重试");
  std::ifstream pid(beside(L"sleeper.pid"));
  std::string text;
  std::getline(pid, text);
  EXPECT_TRUE(test_support::process_gone(text));
}

TEST_F(DiskQuery, TheCommandAnswersTheDiskList) {
  tools_.install(L"powershell",
                 "out-text [{\"number\":0,\"media_type\":4,\"bus_type\":17},[[1,\"c\",\"C\",\"NTFS\",10,4,6,40.0]]]\n");
  ipc::Services services;
  services.tools = std::shared_ptr<const platform::ToolLookup>(std::shared_ptr<void>(), &tools_.lookup());
  auto answer = ipc::testing::call(ipc::command_table(), "get_disk_health", Json::object(),
                                   std::make_shared<testing::RecordingApp>(std::move(services)));
  ASSERT_TRUE(answer.reply && answer.reply->ok) << ipc::testing::error_of(answer);
  const Json& disks = answer.reply->value;
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0]["media_type"], "SSD");
  EXPECT_EQ(disks[0]["bus_type"], "NVMe");
  EXPECT_TRUE(disks[0]["volumes"].empty());  // partition of disk 1, which is not there
}

}  // namespace
}  // namespace marsolin::disk_health
