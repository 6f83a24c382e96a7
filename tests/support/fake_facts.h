#pragma once
// Platform facts a test decides: elevation, the executable's path, and what
// the shell and the process starter answer; every start is recorded.
#include <string>
#include <vector>

#include "ipc/app_handle.h"
#include "platform/system_facts.h"

namespace marsolin::test_support {

struct ShellCall {
  std::wstring verb;
  std::filesystem::path file;
  std::wstring parameters;
  std::filesystem::path directory;
};

struct ProcessStart {
  std::filesystem::path program;
  std::wstring command_line;
  unsigned long flags = 0;
};

class FakeFacts final : public platform::SystemFacts {
 public:
  bool elevated = false;
  Result<std::filesystem::path> exe = std::filesystem::path(L"C:\\Program Files\\Marsolin\\marsolin.exe");
  platform::ShellExecuteOutcome shell_outcome{42, 0};
  Result<void> start_outcome;

  Result<void> show_outcome;
  // Whether the process runs as the desktop shell's user (nothing: unknown).
  std::optional<bool> desktop_user;

  std::vector<ShellCall> shell_calls;
  std::vector<ProcessStart> starts;
  std::vector<std::filesystem::path> shown;  // items shown in their folder

  Result<bool> is_admin_member() override { return elevated; }
  bool is_elevated() override { return elevated; }
  Result<std::filesystem::path> executable_path() override { return exe; }
  std::vector<std::wstring> arguments() override { return {L"--from-test"}; }
  platform::ShellExecuteOutcome shell_execute(const std::wstring& verb, const std::filesystem::path& file,
                                              const std::wstring& parameters,
                                              const std::filesystem::path& directory) override {
    shell_calls.push_back({verb, file, parameters, directory});
    return shell_outcome;
  }
  Result<void> start_process(const std::filesystem::path& program, const std::wstring& command_line,
                             unsigned long flags, unsigned long* code = nullptr) override {
    starts.push_back({program, command_line, flags});
    if (code) *code = start_outcome ? 0 : 2;
    return start_outcome;
  }
  Result<void> show_in_folder(const std::filesystem::path& item) override {
    shown.push_back(item);
    return show_outcome;
  }
  std::optional<bool> runs_as_desktop_user() override { return desktop_user; }
};

// Services that answer with `facts`, which the caller keeps alive.
inline ipc::Services services_with(platform::SystemFacts& facts) {
  ipc::Services services;
  services.facts = std::shared_ptr<platform::SystemFacts>(&facts, [](platform::SystemFacts*) {});
  return services;
}

// An application handle whose commands see `facts`.
class FactsApp final : public ipc::AppHandle {
 public:
  explicit FactsApp(platform::SystemFacts& facts) : AppHandle(services_with(facts)) {}
  void emit(std::string_view, const Json&) override {}
};

inline std::shared_ptr<ipc::AppHandle> app_with(platform::SystemFacts& facts) {
  return std::make_shared<FactsApp>(facts);
}

}  // namespace marsolin::test_support
