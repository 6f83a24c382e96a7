// Every system tool the program starts, through the command table and
// through each entry of the starter, seen from inside the started tool: the
// stand-in records its command line and its whole environment. This test
// process stands for an elevated program run by a user who set PATH,
// PSModulePath and ComSpec (and a variable of the test's own, also written
// to HKCU\Environment): none of it may reach the tool, which sees the
// machine's values; no tool goes through cmd.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc/call.h"
#include "ipc/dispatcher.h"
#include "platform/case_fold.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/registry.h"
#include "platform/system_facts.h"
#include "platform/text.h"
#include "support/scratch.h"
#include "support/services_app.h"
#include "support/stand_in.h"
#include "system_slim/component_store.h"

namespace marsolin::safety {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScopedVariable;

constexpr const wchar_t* k_planted = L"C:\\planted-by-user";

std::wstring system_directory() {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir, n);
}

std::wstring own_variable() { return L"MARSOLIN_USER_ONLY_" + std::to_wstring(::GetCurrentProcessId()); }

// An elevated program whose starts are the real ones.
class ElevatedFacts final : public platform::SystemFacts {
 public:
  Result<bool> is_admin_member() override { return true; }
  bool is_elevated() override { return true; }
  Result<fs::path> executable_path() override { return platform::real_system_facts().executable_path(); }
  std::vector<std::wstring> arguments() override { return {}; }
  platform::ShellExecuteOutcome shell_execute(const std::wstring&, const fs::path& file, const std::wstring&,
                                              const fs::path&) override {
    shell_files.push_back(file);
    return {2, ERROR_FILE_NOT_FOUND};
  }
  std::vector<fs::path> shell_files;  // elevated, nothing may go through the shell
};

// What one start looked like from inside the tool.
struct Seen {
  nlohmann::json start;  // {"line", "args"}
  nlohmann::json env;    // name -> value
};

std::string script_recording(const std::string& rest = {}) {
  return "record start.jsonl\nrecord-env env.jsonl\n" + rest;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for the tool's records: a tool left running writes them after the command answered.
std::optional<Seen> seen_by(const fs::path& tool) {
  auto folder = tool.parent_path();
  for (int i = 0; i < 400; ++i) {
    auto start = read_all(folder / L"start.jsonl");
    auto env = read_all(folder / L"env.jsonl");
    if (!start.empty() && start.back() == '\n' && !env.empty() && env.back() == '\n') {
      return Seen{nlohmann::json::parse(start.substr(0, start.find('\n'))),
                  nlohmann::json::parse(env.substr(0, env.find('\n')))["env"]};
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// A variable of the recorded environment, its name compared without regard to case.
std::optional<std::string> variable(const nlohmann::json& env, const std::wstring& name) {
  auto wanted = platform::ascii_lower(std::wstring_view(name));
  for (auto it = env.begin(); it != env.end(); ++it) {
    if (platform::ascii_lower(std::wstring_view(platform::to_wide(it.key()))) == wanted) {
      return it.value().get<std::string>();
    }
  }
  return std::nullopt;
}

class ToolStarts : public ::testing::Test {
 protected:
  ToolStarts()
      : tools_(L"tool-starts"),
        path_(L"PATH", std::wstring(k_planted) + L"\\bin;" + current(L"PATH")),
        modules_(L"PSModulePath", std::wstring(k_planted) + L"\\Modules"),
        comspec_(L"ComSpec", std::wstring(k_planted) + L"\\cmd.exe"),
        own_(own_variable().c_str(), std::wstring(L"planted")) {
    // As a user writes it: a logon would have put it into this process too.
    auto key = platform::RegKey::create(HKEY_CURRENT_USER, L"Environment");
    EXPECT_TRUE(key) << key.error();
    if (key) {
      EXPECT_TRUE(key->write_string(own_variable(), L"planted"));
    }
    cmd_ = tools_.install(L"cmd", "record cmd.jsonl\n");
  }
  ~ToolStarts() override {
    if (auto key = platform::RegKey::open(HKEY_CURRENT_USER, L"Environment", KEY_SET_VALUE)) {
      (void)key->delete_value(own_variable());
    }
  }

  static std::wstring current(const wchar_t* name) {
    wchar_t value[32768];
    DWORD n = ::GetEnvironmentVariableW(name, value, 32768);
    return std::wstring(value, n);
  }

  // The start came from the tool's own path, and its environment is the machine's.
  void expect_clean(const fs::path& tool, const Seen& seen, const std::string& label) {
    std::string line = seen.start["line"];
    std::string quoted(1, '"');
    quoted += platform::to_utf8(tool.native());
    quoted += '"';
    EXPECT_TRUE(line.starts_with(quoted)) << label << ": " << line;
    EXPECT_EQ(variable(seen.env, L"PATH"), platform::to_utf8(test_support::machine_path())) << label;
    EXPECT_EQ(variable(seen.env, L"PSModulePath"),
              platform::to_utf8(system_directory() + L"\\WindowsPowerShell\\v1.0\\Modules"))
        << label;
    EXPECT_EQ(variable(seen.env, L"ComSpec"), platform::to_utf8(system_directory() + L"\\cmd.exe")) << label;
    EXPECT_EQ(variable(seen.env, own_variable()), std::nullopt)
        << label << ": a value of HKCU\\Environment came through";
    EXPECT_EQ(seen.env.dump().find("planted-by-user"), std::string::npos) << label << ": " << seen.env.dump();
    EXPECT_TRUE(variable(seen.env, L"SystemRoot")) << label;
    EXPECT_FALSE(fs::exists(cmd_.parent_path() / L"cmd.jsonl")) << label << ": cmd was started";
  }

  std::shared_ptr<ipc::AppHandle> app() {
    ipc::Services services;
    services.facts = std::shared_ptr<platform::SystemFacts>(&facts_, [](platform::SystemFacts*) {});
    services.tools = std::shared_ptr<const platform::ToolLookup>(&tools_.lookup(), [](const platform::ToolLookup*) {});
    system_slim::ComponentStoreServices store;
    store.tools = services.tools;
    services.component_store = std::make_shared<system_slim::ComponentStore>(store);
    return std::make_shared<test_support::ServicesApp>(std::move(services));
  }

  test_support::StandInTools tools_;
  ScopedVariable path_, modules_, comspec_, own_;
  ElevatedFacts facts_;
  fs::path cmd_;
};

TEST_F(ToolStarts, EveryCommandStartsItsToolWithTheMachinesEnvironment) {
  struct Case {
    std::string command;
    std::wstring tool;
    std::string script;
    nlohmann::json args;  // what the tool receives; null: not compared
  } cases[] = {
      {"open_startup_manager", L"Taskmgr", script_recording(), {"/0", "/startup"}},
      {"open_disk_cleanup", L"cleanmgr", script_recording(), nullptr},
      {"open_virtual_memory_settings", L"SystemPropertiesAdvanced", script_recording(), nlohmann::json::array()},
      {"get_disk_health", L"powershell",
       script_recording("out-text {\"physical_disks\":[],\"partitions\":[],\"error\":null}\n"), nullptr},
      {"cleanup_winsxs",
       L"dism",
       script_recording(),
       {"/english", "/online", "/cleanup-image", "/startcomponentcleanup"}},
  };
  for (const auto& c : cases) {
    auto tool = tools_.install(c.tool, c.script);
    fs::remove(tool.parent_path() / L"start.jsonl");
    fs::remove(tool.parent_path() / L"env.jsonl");
    auto answer = ipc::testing::call(ipc::command_table(), c.command, nlohmann::json::object(), app());
    ASSERT_TRUE(answer.reply) << c.command;
    auto seen = seen_by(tool);
    ASSERT_TRUE(seen) << c.command << " did not start " << tool.string() << ": " << answer.reply->value.dump();
    expect_clean(tool, *seen, c.command);
    if (!c.args.is_null()) {
      EXPECT_EQ(seen->start["args"], c.args) << c.command;
    }
    if (c.tool == L"powershell") {
      EXPECT_EQ(seen->start["args"][1], "-NoProfile") << seen->start.dump();
    }
    EXPECT_TRUE(facts_.shell_files.empty()) << c.command << " went through the shell";
  }
}

// The browser window's start, the detached start and the captured runs: the
// same environment from every entry of the starter.
TEST_F(ToolStarts, EveryEntryOfTheStarterGivesTheMachinesEnvironment) {
  auto tool = tools_.install(L"whoami", script_recording());
  auto reset = [&] {
    fs::remove(tool.parent_path() / L"start.jsonl");
    fs::remove(tool.parent_path() / L"env.jsonl");
  };
  auto check = [&](const std::string& label) {
    auto seen = seen_by(tool);
    ASSERT_TRUE(seen) << label;
    expect_clean(tool, *seen, label);
    reset();
  };

  ASSERT_TRUE(platform::run_captured(tool, {L"/user"}));
  check("run_captured");
  ASSERT_TRUE(platform::run_and_wait(tool, {L"/user"}));
  check("run_and_wait");
  ASSERT_TRUE(facts_.start_process(tool, platform::build_command_line(tool.native(), {L"/user"}), CREATE_NO_WINDOW));
  check("start_process");
  auto job = platform::unique_handle(::CreateJobObjectW(nullptr, nullptr));
  auto started = platform::start_in_job(tool, {L"--app=http://127.0.0.1/"}, job.get());
  ASSERT_TRUE(started) << started.error();
  check("start_in_job");
  ::WaitForSingleObject(started->process.get(), 10000);
}

// cmd runs the user's AutoRun first unless /D comes first: whatever line a
// caller gives (an uninstall entry's "cmd /c …"), cmd starts with /D first.
TEST_F(ToolStarts, CmdAlwaysGetsSlashDFirst) {
  auto record = cmd_.parent_path() / L"cmd.jsonl";
  auto ran = platform::run_captured(cmd_, {L"/C", L"echo"});
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(facts_.start_process(cmd_, platform::build_command_line(cmd_.native(), {L"/c", L"exit"}), 0));
  std::vector<nlohmann::json> args;
  for (int i = 0; i < 400 && args.size() < 2; ++i) {
    args.clear();
    std::ifstream in(record, std::ios::binary);
    for (std::string line; std::getline(in, line);) args.push_back(nlohmann::json::parse(line)["args"]);
    if (args.size() < 2) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], nlohmann::json::array({"/D", "/C", "echo"}));
  EXPECT_EQ(args[1], nlohmann::json::array({"/D", "/c", "exit"}));
  fs::remove(record);
}

}  // namespace
}  // namespace marsolin::safety
