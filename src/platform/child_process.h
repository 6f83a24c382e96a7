#pragma once
// The one place this program starts processes (besides starting one as the
// desktop user, shell_user_start.h): the program by absolute path, each
// argument quoted (command_line.h), so a path can never become a second
// argument or a switch; the environment built from the machine's
// (tool_environment.h), never this process's; cmd only with /D first.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"
#include "platform/handle.h"
#include "platform/system_facts.h"
#include "platform/tool_environment.h"

namespace marsolin::platform {

// A tool in the system folder ("C:\Windows\System32\<name>").
Result<std::filesystem::path> system_tool(std::wstring_view name);

// The environment every started tool and program gets: the machine's set and
// the logon variables read now from the registry, the system's folders and
// this process's token (tool_environment()).
ToolEnvironment machine_tool_environment();
// The machine's set and the system's logon variables, none of the user's:
// what a value of the machine's registry is expanded against.
ToolEnvironment machine_environment();

// Starts the program with the whole command line and leaves it running (its
// handles closed at once); the system's error text when it cannot start, and
// its code in `code` when given (0 once started).
Result<void> start_detached(const std::filesystem::path& program, const std::wstring& command_line,
                            unsigned long creation_flags, unsigned long* code = nullptr);

// The same for a new copy of this program: it keeps this process's
// environment, the one this program already runs with.
Result<void> start_own_copy(const std::filesystem::path& program, const std::wstring& command_line);

// ShellExecuteExW with a verb, shown normally, no owner window. The shell
// starts what it finds for the file (a handler, an elevation prompt): used
// unelevated, or for this program's own elevated copy.
ShellExecuteOutcome shell_start(const std::wstring& verb, const std::filesystem::path& file,
                                const std::wstring& parameters, const std::filesystem::path& directory);

// How long a tool may run before its whole tree is ended: enough for a
// one-shot system tool (reg, icacls, powercfg, schtasks). A tool that does
// long work, or one a command waits on from the main thread, sets its own.
inline constexpr std::chrono::milliseconds k_tool_time_limit = std::chrono::minutes(2);

// Starts the program with no console window (CREATE_NO_WINDOW), its output
// discarded, waits for it and answers its exit code; an error when it cannot
// start, or when it outran the time limit (its tree is ended then).
Result<unsigned long> run_and_wait(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                                   std::chrono::milliseconds time_limit = k_tool_time_limit);

// A process started and left running: its handle and id.
struct StartedProcess {
  unique_handle process;
  unsigned long id = 0;
};

// Starts the program suspended, puts it in `job` (when not null) and only
// then lets it run, so nothing it starts can escape the job. Nothing is
// inherited and its output is not read.
Result<StartedProcess> start_in_job(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                                    HANDLE job);

// ---- captured runs -------------------------------------------------------

enum class ChildInput {
  none,     // standard input reads as empty (the NUL device)
  inherit,  // this process's own standard input
};

struct ChildOptions {
  // As the caller's tool needs them (CREATE_NO_WINDOW, DETACHED_PROCESS, …);
  // the runner adds CREATE_SUSPENDED while it puts the child in its job.
  unsigned long creation_flags = CREATE_NO_WINDOW;
  ChildInput input = ChildInput::none;
  // Counted from the start; past it the child's whole tree is ended. Every
  // child has one: a hung tool must never hold its caller.
  std::chrono::milliseconds time_limit = k_tool_time_limit;
  // Polled while waiting; once set, the tree is ended.
  const std::atomic<bool>* cancel = nullptr;
  // Each chunk as it arrives, on that pipe's reader thread (progress lines).
  std::function<void(std::string_view)> on_stdout;
  std::function<void(std::string_view)> on_stderr;
  std::filesystem::path working_directory;  // empty: this process's
};

enum class ChildEnd {
  exited,      // the child ended by itself; exit_code is its own
  time_limit,  // ended by the runner when the time limit passed
  cancelled,   // ended because the cancel flag was set
  ended,       // ended through end_tree()
};

struct ChildOutput {
  unsigned long exit_code = 0;
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error, bytes as written
  ChildEnd end = ChildEnd::exited;
  // The system's text when a pipe could not be read to its end: the output is partial.
  std::optional<std::string> read_failure;
};

// One child with its standard output and error read on two threads while it
// runs, so a tool that fills one pipe while we read the other never stalls.
// The child and everything it starts live in a job object: ending the run
// ends the whole tree, and so does the run's destruction.
class ChildRun {
 public:
  // The system's error text when the program cannot be started;
  // k_no_output_reader when a reader thread cannot be made (the child's
  // tree is ended then).
  [[nodiscard]] static Result<std::unique_ptr<ChildRun>> start(const std::filesystem::path& program,
                                                               const std::vector<std::wstring>& args,
                                                               ChildOptions options = {});
  // The same with a whole command line built by the caller (cmd_run_line:
  // cmd parses its line by rules of its own).
  [[nodiscard]] static Result<std::unique_ptr<ChildRun>> start_line(const std::filesystem::path& program,
                                                                    std::wstring command_line,
                                                                    ChildOptions options = {});
  ~ChildRun();
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  unsigned long process_id() const { return process_id_; }

  // Ends the child and every process it started; safe from any thread.
  void end_tree();

  // Whether the child has exited, waiting at most `slice` for it; the
  // system's error text when that cannot be told.
  [[nodiscard]] Result<bool> has_exited(std::chrono::milliseconds slice);

  // Waits until the child exits, the time limit passes, the cancel flag is
  // set or end_tree() is called, then until both pipes are drained. What the
  // child left running when it exited is ended too: the run is over.
  ChildOutput wait();

 private:
  ChildRun() = default;
  void end_tree_with(ChildEnd why);
  void read_pipe(HANDLE pipe, std::string& into, std::optional<std::string>& failure,
                 const std::function<void(std::string_view)>& notify);

  ChildOptions options_;
  unique_handle job_;
  unique_handle process_;
  unsigned long process_id_ = 0;
  unique_handle out_pipe_, err_pipe_;
  std::string out_, err_;
  std::optional<std::string> out_failure_, err_failure_;
  std::chrono::steady_clock::time_point started_at_;
  std::thread out_reader_, err_reader_;
  std::mutex end_lock_;
  std::optional<ChildEnd> end_;
  bool waited_ = false;
};

inline constexpr const char* k_no_output_reader = "无法创建读取输出的线程";

// The text for a run its time limit ended: "<tool> 超过 N 秒仍未结束，已终止".
std::string time_limit_text(const std::filesystem::path& program, std::chrono::milliseconds limit);

// start() and wait() in one call.
[[nodiscard]] Result<ChildOutput> run_captured(const std::filesystem::path& program,
                                               const std::vector<std::wstring>& args, ChildOptions options = {});

// ---- reading tool output -------------------------------------------------

// UTF-8 with every invalid sequence replaced by U+FFFD (DISM, powercfg).
std::string utf8_lossy(std::string_view bytes);

// UTF-16 (little- or big-endian) with every unpaired surrogate replaced; a
// trailing odd byte is ignored.
std::string utf16_lossy(std::string_view bytes, bool big_endian);

// Console output whose encoding the tool does not say: UTF-16 when a
// byte-order mark or the pattern of zero bytes shows it, else UTF-8 when
// valid, else the OEM and then the ANSI code page.
std::string decode_console_output(std::string_view bytes);

}  // namespace marsolin::platform
