#include "platform/child_process.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include <shellapi.h>

#include "core/utf8.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/handle.h"
#include "platform/known_folders.h"
#include "platform/profile_list.h"
#include "platform/registry_values.h"
#include "platform/text.h"
#include "platform/user_sid.h"

namespace marsolin::platform {
namespace {

// Inheritable handles exist only while this lock is held, from their making
// to the CreateProcessW that hands them on: a child that another thread starts
// meanwhile would otherwise inherit our pipe ends and keep them open.
std::mutex& inherit_lock() {
  static std::mutex lock;
  return lock;
}

unique_handle inheritable_copy(HANDLE h) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return unique_handle(copy);
}

unique_handle open_nul(bool inheritable) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, inheritable ? TRUE : FALSE};
  return unique_handle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                     OPEN_EXISTING, 0, nullptr));
}

// Limits what the child inherits to the given handles where the system
// allows it; without the list, the inherit lock alone keeps other runs' pipes out.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialised_ = true;
    ok_ = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  ~InheritList() {
    if (initialised_) ::DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data()));
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return ok_ ? reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data()) : nullptr;
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> buffer_;
  bool initialised_ = false;
  bool ok_ = false;
};

constexpr DWORD k_ended_exit_code = 1;

struct Creation {
  const std::filesystem::path& program;
  const std::wstring& line;
  // machine_tool_environment()'s block, read before any lock is taken; null:
  // this process's own environment (only for a copy of this program).
  std::wstring* environment = nullptr;
  bool inherit_handles = false;
  DWORD flags = 0;
  const wchar_t* folder = nullptr;
  STARTUPINFOW* startup = nullptr;
};

// Every CreateProcessW of the program; the system's code in `code` on failure.
Result<PROCESS_INFORMATION> create_process(const Creation& c, DWORD* code = nullptr) {
  // CreateProcessW may write into the line: a copy of its own.
  std::wstring line = without_cmd_autorun(c.program.native(), c.line);
  DWORD flags = c.flags;
  if (c.environment) flags |= CREATE_UNICODE_ENVIRONMENT;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(c.program.c_str(), line.data(), nullptr, nullptr, c.inherit_handles ? TRUE : FALSE, flags,
                        c.environment ? c.environment->data() : nullptr, c.folder, c.startup, &info)) {
    DWORD failure = ::GetLastError();
    if (code) *code = failure;
    return err(os_error_text(failure));
  }
  return info;
}

std::wstring folder_of(UINT (*read)(LPWSTR, UINT)) {
  wchar_t dir[MAX_PATH];
  UINT n = read(dir, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(dir, n);
}

std::wstring known(const KNOWNFOLDERID& id) {
  auto folder = known_folder(id);
  return folder ? folder->native() : std::wstring();
}

std::wstring text_of(const RegValue& v) {
  std::wstring out(v.data.size() / sizeof(wchar_t), L'\0');
  if (!out.empty()) std::memcpy(out.data(), v.data.data(), out.size() * sizeof(wchar_t));
  while (!out.empty() && out.back() == L'\0') out.pop_back();
  return out;
}

std::vector<MachineVariable> machine_variables() {
  std::vector<MachineVariable> out;
  auto key = RegKey::open(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
  if (!key) return out;
  auto values = list_values(*key);
  if (!values) return out;
  for (const auto& v : *values) {
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) out.push_back({v.name, text_of(v), v.type == REG_EXPAND_SZ});
  }
  return out;
}

LogonFacts machine_logon_facts() {
  LogonFacts facts;
  facts.windows_folder = folder_of(&::GetSystemWindowsDirectoryW);
  facts.system_folder = folder_of(&::GetSystemDirectoryW);
  facts.program_data = known(FOLDERID_ProgramData);
  facts.program_files = known(FOLDERID_ProgramFiles);
  facts.program_files_x86 = known(FOLDERID_ProgramFilesX86);
  facts.common_files = known(FOLDERID_ProgramFilesCommon);
  facts.common_files_x86 = known(FOLDERID_ProgramFilesCommonX86);
  facts.public_folder = known(FOLDERID_Public);
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (::GetComputerNameW(name, &length)) facts.computer_name.assign(name, length);
  return facts;
}

}  // namespace

ToolEnvironment machine_environment() { return tool_environment(machine_variables(), machine_logon_facts()); }

ToolEnvironment machine_tool_environment() {
  LogonFacts facts = machine_logon_facts();
  wchar_t user[257];
  DWORD user_length = 257;
  if (::GetUserNameW(user, &user_length) && user_length > 0) facts.user_name.assign(user, user_length - 1);
  // Unreadable counts as elevated: the machine's temporary folder then.
  facts.elevated = token_elevated().value_or(true);
  if (facts.elevated) {
    // The profile's own folders: the shell's answers come from HKCU, and a
    // tool running with our rights must not be steered by them. The judged
    // places live above this layer; a tool needs no redirected folder.
    if (auto profile = listed_profile_folder()) {
      facts.profile = profile->native();
      facts.roaming_app_data = (*profile / k_roaming_app_data_below_profile).native();
      facts.local_app_data = (*profile / k_local_app_data_below_profile).native();
    }
  } else {
    facts.profile = known(FOLDERID_Profile);
    facts.roaming_app_data = known(FOLDERID_RoamingAppData);
    facts.local_app_data = known(FOLDERID_LocalAppData);
    if (!facts.local_app_data.empty()) facts.user_temp = facts.local_app_data + L"\\Temp";
  }
  return tool_environment(machine_variables(), facts);
}

Result<void> start_detached(const std::filesystem::path& program, const std::wstring& command_line,
                            unsigned long creation_flags, unsigned long* code) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (code) *code = 0;
  DWORD failure = 0;
  std::wstring environment = machine_tool_environment().block();
  auto info = create_process({program, command_line, &environment, false, creation_flags, nullptr, &startup}, &failure);
  if (!info) {
    if (code) *code = failure;
    return err(info.error());
  }
  unique_handle process(info->hProcess);
  unique_handle thread(info->hThread);
  return ok();
}

Result<void> start_own_copy(const std::filesystem::path& program, const std::wstring& command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  auto info = create_process({program, command_line, nullptr, false, 0, nullptr, &startup});
  if (!info) return err(info.error());
  unique_handle process(info->hProcess);
  unique_handle thread(info->hThread);
  return ok();
}

ShellExecuteOutcome shell_start(const std::wstring& verb, const std::filesystem::path& file,
                                const std::wstring& parameters, const std::filesystem::path& directory) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = verb.c_str();
  std::wstring file_text = file.wstring();
  std::wstring dir_text = directory.wstring();
  info.lpFile = file_text.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = dir_text.empty() ? nullptr : dir_text.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteOutcome outcome;
  BOOL started = ::ShellExecuteExW(&info);
  outcome.instance = reinterpret_cast<std::intptr_t>(info.hInstApp);
  if (!started) {
    outcome.last_error = ::GetLastError();
    // A failed call can leave hInstApp untouched; never report it as started.
    if (outcome.instance > 32) outcome.instance = SE_ERR_ACCESSDENIED;
  }
  return outcome;
}

Result<std::filesystem::path> system_tool(std::wstring_view name) {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return err(last_error_text());
  return std::filesystem::path(std::wstring(dir, n)) / std::wstring(name);
}

Result<StartedProcess> start_in_job(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                                    HANDLE job) {
  std::wstring line = build_command_line(program.native(), args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  std::wstring environment = machine_tool_environment().block();
  auto pi = create_process({program, line, &environment, false, CREATE_SUSPENDED, nullptr, &si});
  if (!pi) return err(pi.error());
  StartedProcess started;
  started.process.reset(pi->hProcess);
  started.id = pi->dwProcessId;
  unique_handle thread(pi->hThread);
  if (job) ::AssignProcessToJobObject(job, started.process.get());
  ::ResumeThread(thread.get());
  return started;
}

Result<unsigned long> run_and_wait(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                                   std::chrono::milliseconds time_limit) {
  ChildOptions options;
  options.time_limit = time_limit;
  auto run = run_captured(program, args, std::move(options));
  if (!run) return err(run.error());
  if (run->end == ChildEnd::time_limit) return err(time_limit_text(program, time_limit));
  return run->exit_code;
}

std::string time_limit_text(const std::filesystem::path& program, std::chrono::milliseconds limit) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return to_utf8(program.filename().native()) + " 超过 " + std::to_string(seconds) + " 秒仍未结束，已终止";
}

// ---- ChildRun ------------------------------------------------------------

Result<std::unique_ptr<ChildRun>> ChildRun::start(const std::filesystem::path& program,
                                                  const std::vector<std::wstring>& args, ChildOptions options) {
  return start_line(program, build_command_line(program.native(), args), std::move(options));
}

Result<std::unique_ptr<ChildRun>> ChildRun::start_line(const std::filesystem::path& program, std::wstring line,
                                                       ChildOptions options) {
  std::unique_ptr<ChildRun> run(new ChildRun());
  run->options_ = std::move(options);

  run->job_.reset(::CreateJobObjectW(nullptr, nullptr));
  if (!run->job_) return err(last_error_text());
  // Should this process die first, closing its job handle ends the tree too.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(run->job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, nullptr, 0)) return err(last_error_text());
  run->out_pipe_.reset(out_read);
  unique_handle out_write_owner(out_write);
  if (!::CreatePipe(&err_read, &err_write, nullptr, 0)) return err(last_error_text());
  run->err_pipe_.reset(err_read);
  unique_handle err_write_owner(err_write);

  const wchar_t* folder = run->options_.working_directory.empty() ? nullptr : run->options_.working_directory.c_str();
  PROCESS_INFORMATION pi{};
  std::wstring environment = machine_tool_environment().block();
  {
    std::lock_guard inherit(inherit_lock());
    unique_handle child_out = inheritable_copy(out_write);
    unique_handle child_err = inheritable_copy(err_write);
    unique_handle child_in;
    if (run->options_.input == ChildInput::inherit) {
      HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
      if (own && own != INVALID_HANDLE_VALUE) child_in = inheritable_copy(own);
    }
    if (!child_in) child_in = open_nul(true);
    if (!child_out || !child_err || !child_in) return err(last_error_text());

    InheritList inherit_list({child_in.get(), child_out.get(), child_err.get()});
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = child_in.get();
    si.StartupInfo.hStdOutput = child_out.get();
    si.StartupInfo.hStdError = child_err.get();
    si.lpAttributeList = inherit_list.get();
    DWORD flags = run->options_.creation_flags | CREATE_SUSPENDED;
    if (si.lpAttributeList) flags |= EXTENDED_STARTUPINFO_PRESENT;
    DWORD failure = 0;
    auto created = create_process({program, line, &environment, true, flags, folder, &si.StartupInfo}, &failure);
    if (!created && si.lpAttributeList && failure == ERROR_INVALID_PARAMETER) {
      // A system that refuses the handle list: the inherit lock still holds.
      si.StartupInfo.cb = sizeof si.StartupInfo;
      created = create_process(
          {program, line, &environment, true, flags & ~EXTENDED_STARTUPINFO_PRESENT, folder, &si.StartupInfo});
    }
    if (!created) return err(created.error());
    pi = *created;
  }
  run->started_at_ = std::chrono::steady_clock::now();
  run->process_.reset(pi.hProcess);
  unique_handle thread(pi.hThread);
  run->process_id_ = pi.dwProcessId;
  // In the job before it runs a single instruction, so nothing it starts escapes.
  if (!::AssignProcessToJobObject(run->job_.get(), pi.hProcess)) {
    std::string why = last_error_text();
    ::TerminateProcess(pi.hProcess, k_ended_exit_code);
    return err(why);
  }
  ::ResumeThread(thread.get());
  // Our copies of the write ends go, so the pipes end when the tree's do.
  out_write_owner.reset();
  err_write_owner.reset();

  ChildRun* self = run.get();
  try {
    run->out_reader_ = std::thread(
        [self] { self->read_pipe(self->out_pipe_.get(), self->out_, self->out_failure_, self->options_.on_stdout); });
    run->err_reader_ = std::thread(
        [self] { self->read_pipe(self->err_pipe_.get(), self->err_, self->err_failure_, self->options_.on_stderr); });
  } catch (const std::system_error&) {
    // Unread, the child could block on a full pipe forever: the run ends
    // here, and the destructor joins a reader that did start.
    run->end_tree();
    return err(k_no_output_reader);
  }
  return run;
}

void ChildRun::read_pipe(HANDLE pipe, std::string& into, std::optional<std::string>& failure,
                         const std::function<void(std::string_view)>& notify) {
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) {
      DWORD code = ::GetLastError();
      // ERROR_MORE_DATA: a message longer than the buffer, the rest comes next.
      if (code != ERROR_MORE_DATA) {
        // ERROR_BROKEN_PIPE is the end: every writer in the tree closed its end.
        if (code != ERROR_BROKEN_PIPE) failure = os_error_text(code);
        return;
      }
    }
    if (got == 0) continue;  // a write of nothing
    into.append(buffer, got);
    if (notify) {
      try {
        notify(std::string_view(buffer, got));
      } catch (...) {
        // A listener's failure must not stop the draining.
      }
    }
  }
}

ChildRun::~ChildRun() {
  if (!waited_) end_tree_with(ChildEnd::ended);
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void ChildRun::end_tree_with(ChildEnd why) {
  {
    std::lock_guard guard(end_lock_);
    if (!end_) end_ = why;
  }
  ::TerminateJobObject(job_.get(), k_ended_exit_code);
}

void ChildRun::end_tree() { end_tree_with(ChildEnd::ended); }

Result<bool> ChildRun::has_exited(std::chrono::milliseconds slice) {
  auto ms = std::clamp<long long>(slice.count(), 0, 0x7FFFFFFF);
  switch (::WaitForSingleObject(process_.get(), static_cast<DWORD>(ms))) {
    case WAIT_OBJECT_0: return true;
    case WAIT_TIMEOUT: return false;
    default: return err(last_error_text());
  }
}

ChildOutput ChildRun::wait() {
  using clock = std::chrono::steady_clock;
  const auto limit = std::max(options_.time_limit, std::chrono::milliseconds(0));
  // A limit past what the clock can hold is no limit in practice: the far end.
  const bool fits =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - started_at_) > limit;
  const clock::time_point deadline = fits ? started_at_ + limit : clock::time_point::max();
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    auto slice = static_cast<DWORD>(std::clamp<long long>(left, 0, options_.cancel ? 50 : 0x7FFFFFFF));
    if (::WaitForSingleObject(process_.get(), slice) == WAIT_OBJECT_0) break;
    if (options_.cancel && options_.cancel->load()) {
      end_tree_with(ChildEnd::cancelled);
    } else if (clock::now() >= deadline) {
      end_tree_with(ChildEnd::time_limit);
    } else {
      continue;
    }
    ::WaitForSingleObject(process_.get(), INFINITE);
    break;
  }
  // Whatever the child left running would hold the pipes open.
  ::TerminateJobObject(job_.get(), k_ended_exit_code);
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  waited_ = true;

  ChildOutput result;
  DWORD code = k_ended_exit_code;
  ::GetExitCodeProcess(process_.get(), &code);
  result.exit_code = code;
  result.out = std::move(out_);
  result.err = std::move(err_);
  result.read_failure = out_failure_ ? out_failure_ : err_failure_;
  std::lock_guard guard(end_lock_);
  result.end = end_.value_or(ChildEnd::exited);
  return result;
}

Result<ChildOutput> run_captured(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                                 ChildOptions options) {
  auto run = ChildRun::start(program, args, std::move(options));
  if (!run) return err(run.error());
  return (*run)->wait();
}

// ---- decoding ------------------------------------------------------------

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0, n = 0; at < bytes.size(); at += n) {
    std::uint32_t c = decode_utf8_at(bytes, at, n);
    append_utf8(out, c == k_invalid_code_point ? 0xFFFD : c);
  }
  return out;
}

std::string utf16_lossy(std::string_view bytes, bool big_endian) {
  std::size_t units = bytes.size() / 2;
  auto unit_at = [&](std::size_t i) -> std::uint32_t {
    auto hi = static_cast<unsigned char>(bytes[2 * i + (big_endian ? 0 : 1)]);
    auto lo = static_cast<unsigned char>(bytes[2 * i + (big_endian ? 1 : 0)]);
    return (static_cast<std::uint32_t>(hi) << 8) | lo;
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0, n = 0; i < units; i += n) append_utf8(out, decode_utf16_at(unit_at, units, i, n));
  return out;
}

std::string decode_console_output(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return utf16_lossy(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return utf16_lossy(bytes.substr(2), true);
  if (bytes.size() >= 4 && bytes.size() % 2 == 0) {
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\0') (i % 2 ? odd : even)++;
    }
    std::size_t eighth = bytes.size() / 8;
    if (even < odd && odd >= eighth) return utf16_lossy(bytes, false);
    if (even >= eighth && odd < even) return utf16_lossy(bytes, true);
  }
  if (is_valid_utf8(bytes)) return std::string(bytes);
  for (UINT page : {::GetOEMCP(), static_cast<UINT>(CP_ACP), static_cast<UINT>(CP_UTF8)}) {
    int n = ::MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) continue;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    n = ::MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    if (n > 0) {
      wide.resize(static_cast<std::size_t>(n));
      return to_utf8(wide);
    }
  }
  return utf8_lossy(bytes);
}

}  // namespace marsolin::platform
