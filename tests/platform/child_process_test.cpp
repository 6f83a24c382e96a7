// The process runner against the stand-in tool: exit codes, both pipes read
// at once, the time limit and cancellation ending the whole tree, arguments
// arriving exactly as given, and the tool lookup that finds the stand-in.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/string_bounds.h"
#include "platform/case_fold.h"
#include "platform/command_line.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/tool_lookup.h"
#include "support/stand_in.h"

namespace marsolin::platform {
namespace {

using test_support::process_gone;
using test_support::StandInTools;
using namespace std::chrono_literals;

// A generous guard: a runner that stalls fails the test instead of hanging it.
constexpr auto k_guard = 120s;

ChildOptions guarded() {
  ChildOptions o;
  o.time_limit = k_guard;
  return o;
}

std::wstring lower_of(const std::filesystem::path& p) { return lower_full(std::wstring_view(p.native())); }

TEST(ChildProcess, ExitCodesComeBack) {
  StandInTools tools(L"runner_exit");
  for (unsigned long code : {0ul, 1ul, 740ul, 0xC0000135ul}) {
    auto tool = tools.install(L"dism", "exit " + std::to_string(code) + "\n");
    auto r = run_captured(tool, {L"/online"}, guarded());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, code);
    EXPECT_EQ(r->end, ChildEnd::exited);
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->err, "");
  }
}

TEST(ChildProcess, ReplaysBytesOnBothPipesUnchanged) {
  StandInTools tools(L"runner_bytes");
  using namespace std::string_literals;
  const std::string out_bytes = "[==   10.0%   ]\r[=====  50.0%  ]\r\n\xE7\xBB\x84\xE4\xBB\xB6\x00\xFF\x0A"s;
  tools.write(L"report.bin", out_bytes);
  auto tool = tools.install(L"dism", "out report.bin\nerr-text Error: 740\\r\\n\nexit 740\n");
  std::string seen;
  ChildOptions o = guarded();
  o.on_stdout = [&seen](std::string_view chunk) { seen.append(chunk); };
  auto r = run_captured(tool, {}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, out_bytes);
  EXPECT_EQ(seen, out_bytes);
  EXPECT_EQ(r->err, "Error: 740\r\n");
  EXPECT_EQ(r->exit_code, 740u);
}

// A tool that fills standard error while we would wait on standard output
// stalls a runner that reads one pipe after the other.
TEST(ChildProcess, LargeOutputOnBothPipesIsDrained) {
  StandInTools tools(L"runner_large");
  auto tool = tools.install(L"pnputil", "fill-err 3000000 e\nfill-out 5000000 o\nfill-err 1000 f\nexit 3\n");
  auto r = run_captured(tool, {}, guarded());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->end, ChildEnd::exited);
  EXPECT_EQ(r->exit_code, 3u);
  EXPECT_EQ(r->out, std::string(5000000, 'o'));
  EXPECT_EQ(r->err, std::string(3000000, 'e') + std::string(1000, 'f'));
}

TEST(ChildProcess, TimeLimitEndsTheWholeTree) {
  StandInTools tools(L"runner_limit");
  auto tool = tools.install(L"dism", "out-text started\\n\nspawn-holder 120000 holder.pid\nsleep 600000\n");
  ChildOptions o;
  o.time_limit = 3s;
  auto r = run_captured(tool, {L"/C", L"dism.exe /online"}, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->end, ChildEnd::time_limit);
  EXPECT_NE(r->exit_code, 0u);
  EXPECT_EQ(r->out, "started\n");
  EXPECT_TRUE(process_gone(tools.read(L"holder.pid"))) << "the grandchild outlived the run";
}

// A child that ends normally but leaves a process holding its pipes: the
// run ends with the child and ends what it left.
TEST(ChildProcess, LeftoverHolderDoesNotKeepTheRunOpen) {
  StandInTools tools(L"runner_leftover");
  auto tool = tools.install(L"dism", "spawn-holder 120000 holder.pid\nout-text done\nexit 0\n");
  auto r = run_captured(tool, {}, guarded());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->end, ChildEnd::exited);
  EXPECT_EQ(r->exit_code, 0u);
  EXPECT_EQ(r->out, "done");
  EXPECT_TRUE(process_gone(tools.read(L"holder.pid")));
}

TEST(ChildProcess, CancelFlagEndsTheRun) {
  StandInTools tools(L"runner_cancel");
  auto tool = tools.install(L"dism", "spawn-holder 120000 holder.pid\nsleep 600000\n");
  std::atomic<bool> cancel{false};
  ChildOptions o = guarded();
  o.cancel = &cancel;
  auto run = ChildRun::start(tool, {}, o);
  ASSERT_TRUE(run) << run.error();
  std::thread setter([&] {
    // Cancel once the tree is complete, so the holder's end is part of the test.
    for (int i = 0; i < 600 && tools.read(L"holder.pid").empty(); ++i) std::this_thread::sleep_for(50ms);
    cancel = true;
  });
  auto r = (*run)->wait();
  setter.join();
  EXPECT_EQ(r.end, ChildEnd::cancelled);
  EXPECT_TRUE(process_gone(tools.read(L"holder.pid")));
}

// Another thread ends the run, as a cleanup ends a running analysis.
TEST(ChildProcess, EndTreeFromAnotherThread) {
  StandInTools tools(L"runner_end");
  auto tool = tools.install(L"dism", "out-text ready\nsleep 600000\n");
  ChildRun* running = nullptr;
  std::atomic<bool> ready{false};
  ChildOptions o = guarded();
  o.on_stdout = [&](std::string_view) { ready = true; };
  auto run = ChildRun::start(tool, {}, o);
  ASSERT_TRUE(run) << run.error();
  running = run->get();
  EXPECT_NE(running->process_id(), 0u);
  std::thread ender([&] {
    for (int i = 0; i < 600 && !ready; ++i) std::this_thread::sleep_for(50ms);
    running->end_tree();
  });
  auto r = running->wait();
  ender.join();
  EXPECT_EQ(r.end, ChildEnd::ended);
  EXPECT_EQ(r.out, "ready");
}

TEST(ChildProcess, ArgumentsArriveExactly) {
  StandInTools tools(L"runner_args");
  auto tool = tools.install(L"reg", "record args.jsonl\n");
  const std::vector<std::wstring> args = {L"export",  L"",         L"a b",      L"quote\"inside",
                                          L"trail\\", L"sp ace\\", L"中文 名",  L"\\\\server\\share\\",
                                          L"/y",      L"\"\"",     L"a\\\\\"b", L"tab\there"};
  ChildOptions o = guarded();
  o.creation_flags = CREATE_NO_WINDOW | DETACHED_PROCESS;
  auto r = run_captured(tool, args, o);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0u) << r->err;
  auto record = nlohmann::json::parse(tools.read(L"args.jsonl"));
  ASSERT_EQ(record["args"].size(), args.size()) << record.dump();
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(record["args"][i], to_utf8(args[i])) << i;
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  EXPECT_TRUE(record["line"].get<std::string>().starts_with("\"" + to_utf8(tool.native()) + "\""));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
}

// The system's own cmd runs a program named by its path through the line
// cmd_run_line builds, even from a folder whose name holds a space and "&".
TEST(ChildProcess, CmdRunsTheProgramByItsPath) {
  StandInTools tools(L"runner cmd & co");
  auto tool = tools.install(L"dism", "record args.jsonl\nout-text through cmd\nexit 7\n");
  auto system = system_tool_lookup();
  ASSERT_TRUE(system) << system.error();
  auto cmd = system->find(L"cmd.exe");
  ASSERT_TRUE(cmd) << cmd.error();
  auto line = cmd_run_line(cmd->native(), tool.native(), {L"/english", L"/online", L"/cleanup-image"});
  ASSERT_TRUE(line) << line.error();
  auto run = ChildRun::start_line(*cmd, *line, guarded());
  ASSERT_TRUE(run) << run.error();
  auto r = (*run)->wait();
  EXPECT_EQ(r.exit_code, 7u) << r.err;
  EXPECT_EQ(r.out, "through cmd");
  auto record = nlohmann::json::parse(tools.read(L"args.jsonl"));
  EXPECT_EQ(record["args"], nlohmann::json::array({"/english", "/online", "/cleanup-image"}));
}

TEST(ChildProcess, CmdLinesRefuseWhatCmdWouldReadItsOwnWay) {
  EXPECT_FALSE(cmd_run_line(L"C:\\W\\cmd.exe", L"C:\\a\"b\\dism.exe", {}));
  EXPECT_FALSE(cmd_run_line(L"C:\\W\\cmd.exe", L"C:\\%PATH%\\dism.exe", {}));
  EXPECT_FALSE(cmd_run_line(L"C:\\W\\cmd.exe", L"C:\\a!b\\dism.exe", {}));
  EXPECT_FALSE(cmd_run_line(L"C:\\W\\cmd.exe", L"C:\\d.exe", {L"/x & calc"}));
  EXPECT_FALSE(cmd_run_line(L"C:\\W\\cmd.exe", L"C:\\d.exe", {L""}));
  auto line = cmd_run_line(L"C:\\W\\cmd.exe", L"C:\\a (x86) & b\\d.exe", {L"/online", L"/x:1"});
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(*line, L"\"C:\\W\\cmd.exe\" /D /C \"\"C:\\a (x86) & b\\d.exe\" /online /x:1\"");
}

TEST(ChildProcess, MissingProgramIsAnErrorWithTheSystemText) {
  StandInTools tools(L"runner_missing");
  auto tool = tools.lookup().find(L"cleanmgr");
  ASSERT_TRUE(tool);
  auto r = run_captured(*tool, {L"/sagerun:9500"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();
}

TEST(ChildProcess, RunAndWaitStillAnswersTheExitCode) {
  StandInTools tools(L"runner_legacy");
  auto tool = tools.install(L"icacls", "out-text discarded\nexit 5\n");
  auto r = run_and_wait(tool, {L"C:\\x", L"/reset"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 5u);
}

// What icacls and the uninstall backup run through: a tool that never ends
// is ended with everything it started, and the wait says why.
TEST(ChildProcess, RunAndWaitEndsAToolThatNeverExits) {
  StandInTools tools(L"runner_hung");
  auto tool = tools.install(L"reg", "write-pid reg.pid\nspawn-holder 600000 holder.pid\nsleep 60000\n");
  auto r = run_and_wait(tool, {L"export", L"HKCU\\Software\\x", L"C:\\x.reg", L"/y"}, 5s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "reg.exe 超过 5 秒仍未结束，已终止");
  for (const wchar_t* pid : {L"reg.pid", L"holder.pid"}) {
    ASSERT_FALSE(tools.read(pid).empty()) << "the tree was not complete at the limit";
    EXPECT_TRUE(process_gone(tools.read(pid)));
  }
}

// ---- tool lookup ----------------------------------------------------------

TEST(ToolLookup, LaysToolsOutAsWindowsDoes) {
  FolderToolLookup tools(L"C:\\S", L"C:\\W");
  struct Case {
    const wchar_t* name;
    const wchar_t* path;
  };
  const Case cases[] = {
      {L"dism", L"C:\\S\\dism.exe"},
      {L"pnputil.exe", L"C:\\S\\pnputil.exe"},
      {L"REG.EXE", L"C:\\S\\REG.EXE"},
      {L"SystemPropertiesAdvanced", L"C:\\S\\SystemPropertiesAdvanced.exe"},
      {L"explorer", L"C:\\W\\explorer.exe"},
      {L"regedit.exe", L"C:\\W\\regedit.exe"},
      {L"PowerShell", L"C:\\S\\WindowsPowerShell\\v1.0\\PowerShell.exe"},
  };
  for (const auto& c : cases) {
    auto p = tools.find(c.name);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->native(), c.path);
  }
  for (const wchar_t* bad : {L"", L".", L"..", L"..\\dism", L"a/b", L"C:dism", L"dism*", L"\\\\host\\x"}) {
    EXPECT_FALSE(tools.find(bad)) << to_utf8(bad);
  }
}

TEST(ToolLookup, SystemLookupUsesTheSystemFolders) {
  auto tools = system_tool_lookup();
  ASSERT_TRUE(tools) << tools.error();
  auto known = system_folder();
  ASSERT_TRUE(known) << known.error();
  auto dism = tools->find(L"dism");
  ASSERT_TRUE(dism);
  EXPECT_EQ(lower_of(dism->parent_path()), lower_of(*known));
  EXPECT_TRUE(dism->is_absolute());
}

// ---- decoding ----------------------------------------------------------------

TEST(ToolOutput, Decoding) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {""s, ""s},
      {"\xFF\xFE"
       "A\0\x2D\x4E"s,
       "A\xE4\xB8\xAD"s},  // mark, little-endian
      {"\xFE\xFF"
       "\0A\x4E\x2D"s,
       "A\xE4\xB8\xAD"s},  // mark, big-endian
      {"\xFF\xFE"
       "A\0B"s,
       "A"s},                          // a trailing odd byte is dropped
      {"O\0K\0\r\0\n\0"s, "OK\r\n"s},  // zero bytes at odd offsets
      {"\0O\0K\0\r\0\n"s, "OK\r\n"s},  // ... at even offsets
      {"\xFF\xFE"
       "\x00\xD8"
       "A\0"s,
       "\xEF\xBF\xBD"
       "A"s},                                                            // an unpaired surrogate
      {"\xE9\xA9\xB1\xE5\x8A\xA8 OK"s, "\xE9\xA9\xB1\xE5\x8A\xA8 OK"s},  // valid UTF-8 as it is
      {"A\0B\0"s, "AB"s},                                                // no mark: little-endian by its zero bytes
      {"\0A\0B"s, "AB"s},                                                // ... big-endian
      {"A"s, "A"s},                                                      // a single byte is UTF-8
      {"A\0B"s, "A\0B"s},                                                // an odd length is never UTF-16 without a mark
  };
  for (const auto& c : cases) EXPECT_EQ(decode_console_output(c.bytes), c.text) << c.text;
  EXPECT_EQ(utf8_lossy("ok\xFF\xE4\xB8"), "ok\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // Not UTF-8: some code page gives characters, and the result is valid text.
  auto oem = decode_console_output("\x82\xA0 drivers");
  EXPECT_TRUE(oem.ends_with(" drivers")) << oem;
  EXPECT_EQ(to_utf8(to_wide(oem)), oem);
}

}  // namespace
}  // namespace marsolin::platform
