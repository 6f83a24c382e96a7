#include "support/fixture.h"

#include <windows.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::testing {
namespace {

using wine_unix_name_fn = char*(CDECL*)(LPCWSTR);

wine_unix_name_fn unix_name_fn() {
  static auto fn = reinterpret_cast<wine_unix_name_fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return fn;
}

std::wstring quote_arg(const std::wstring& a) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

bool running_under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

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

int run_host_program(const std::string& program, const std::vector<std::string>& args) {
  std::wstring exe = L"\\\\?\\unix" + platform::to_wide(program);
  for (auto& c : exe) {
    if (c == L'/') c = L'\\';
  }
  std::wstring line = quote_arg(platform::to_wide(program));
  for (const auto& a : args) line += L" " + quote_arg(platform::to_wide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  ::WaitForSingleObject(pi.hProcess, 30000);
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
