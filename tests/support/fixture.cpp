#include "support/fixture.h"

#include <windows.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "platform/known_folders.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::testing {
namespace {

using wine_unix_name_fn = char*(CDECL*)(LPCWSTR);

wine_unix_name_fn unix_name_fn() {
  static auto fn = reinterpret_cast<wine_unix_name_fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return fn;
}

}  // namespace

bool running_under_wine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string unix_path_of(const std::filesystem::path& windows_path) {
  auto fn = unix_name_fn();
  if (!fn) return {};
  std::filesystem::path abs = std::filesystem::absolute(windows_path);
  // The last name need not exist yet: ask for the parent and append it.
  char* parent = fn(abs.parent_path().c_str());
  if (!parent) return {};
  std::string out = parent;
  ::HeapFree(::GetProcessHeap(), 0, parent);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += platform::to_utf8(abs.filename().native());
  return out;
}

namespace {

// Starts a Unix program through Wine; Wine hands it to the host and its
// process handle is signalled before the program has run.
bool start_host_program(const std::string& program, const std::vector<std::string>& args) {
  std::wstring exe = L"\\\\?\\unix" + platform::to_wide(program);
  for (auto& c : exe) {
    if (c == L'/') c = L'\\';
  }
  std::vector<std::wstring> wide_args;
  for (const auto& a : args) wide_args.push_back(platform::to_wide(a));
  std::wstring line = platform::build_command_line(platform::to_wide(program), wide_args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  ::WaitForSingleObject(pi.hProcess, 30000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

int run_host_program(const std::string& program, const std::vector<std::string>& args) {
  // The end of the program is seen through a marker holding its exit code,
  // written last; two calls in a row otherwise run in either order.
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0) return -1;
  std::filesystem::path marker = std::filesystem::path(std::wstring(temp, n)) /
                                 platform::to_wide("marsolin-host-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                                   std::to_string(counter++) + ".done");
  std::string unix_marker = unix_path_of(marker);
  if (unix_marker.empty()) return -1;
  std::vector<std::string> sh_args = {"-c", "m=$1; shift; \"$@\"; echo $? > \"$m.tmp\"; mv \"$m.tmp\" \"$m\"", "sh",
                                      unix_marker, program};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  if (!start_host_program("/bin/sh", sh_args)) return -1;
  for (int i = 0; i < 6000; ++i) {
    if (platform::path_exists(marker)) {
      std::string code = read_text(marker);
      ::DeleteFileW(marker.c_str());
      try {
        return std::stoi(code);
      } catch (...) {
        return -1;
      }
    }
    ::Sleep(10);
  }
  return -1;
}

std::filesystem::path test_program_dir() {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  if (self.starts_with(L"unix\\")) self = L"\\\\?\\" + self;
  return std::filesystem::path(self).parent_path();
}

int run_program(const std::filesystem::path& exe, const std::vector<std::wstring>& args) {
  std::wstring line = platform::build_command_line(exe.native(), args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The test's own working directory is a Unix path a child cannot enter.
  std::wstring cwd = exe.parent_path().native();
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, cwd.c_str(), &si,
                        &pi)) {
    return -1;
  }
  ::WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

void make_dir_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (running_under_wine()) {
    std::string t = unix_path_of(target), l = unix_path_of(link);
    ASSERT_FALSE(t.empty() || l.empty()) << "no Unix path for " << link.string();
    ASSERT_EQ(run_host_program("/bin/ln", {"-s", t, l}), 0) << "ln -s " << t << " " << l;
  } else {
    ASSERT_TRUE(::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        << "CreateSymbolicLinkW failed: " << ::GetLastError();
  }
  // Wine does not wait for a Unix child: the link appears a little later.
  bool linked = false;
  for (int i = 0; i < 1000 && !linked; ++i) {
    auto a = platform::attributes_of(link);
    linked = a && (*a & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!linked) ::Sleep(10);
  }
  ASSERT_TRUE(linked) << "link does not read as a reparse point";
}

FixtureDir::FixtureDir(std::string_view tag) {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  std::filesystem::path base = n ? std::filesystem::path(std::wstring(temp, n)) : std::filesystem::path(L"C:\\");
  path_ = base / platform::to_wide("marsolin-" + std::string(tag) + "-" + std::to_string(::GetCurrentProcessId()) +
                                   "-" + std::to_string(counter++));
  auto made = platform::make_dirs(path_);
  if (!made) ADD_FAILURE() << "cannot create fixture folder: " << made.error();
}

FixtureDir::~FixtureDir() {
  // rm -rf removes links as links; Windows code cannot remove a host symlink.
  if (running_under_wine()) {
    std::string unix = unix_path_of(path_);
    if (!unix.empty() && run_host_program("/bin/rm", {"-rf", unix}) == 0) {
      for (int i = 0; i < 1000 && platform::path_exists(path_); ++i) ::Sleep(10);
      if (!platform::path_exists(path_)) return;
    }
  }
  if (auto failed = platform::remove_tree(path_)) ADD_FAILURE() << "fixture left behind: " << failed->text;
}

LockedFile::LockedFile(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot lock " << path.string();
    return;
  }
  handle_ = h;
}

LockedFile::~LockedFile() {
  if (handle_) ::CloseHandle(handle_);
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder) {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  previous_.resize(n);
  previous_.resize(::GetCurrentDirectoryW(n, previous_.data()));
  EXPECT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
}

WorkingDirectory::~WorkingDirectory() { ::SetCurrentDirectoryW(previous_.c_str()); }

std::optional<std::filesystem::path> wine_trash() {
  auto home = platform::environment_text(L"XDG_DATA_HOME");
  if (!home) return std::nullopt;
  std::wstring folder = L"\\\\?\\unix" + platform::to_wide(*home) + L"\\Trash";
  for (auto& c : folder) {
    if (c == L'/') c = L'\\';
  }
  return std::filesystem::path(folder);
}

void write_text(const std::filesystem::path& path, std::string_view content) {
  auto made = platform::make_dirs(path.parent_path());
  ASSERT_TRUE(made) << made.error();
  auto written = platform::write_file(path, content);
  ASSERT_TRUE(written) << written.error();
}

std::string read_text(const std::filesystem::path& path) {
  auto text = platform::read_file(path);
  return text ? *text : std::string();
}

bool file_exists(const std::filesystem::path& path) { return platform::path_exists(path); }

}  // namespace marsolin::testing
