#pragma once
// Fixtures for tests that touch the file system: a folder of the test's own
// inside the Wine prefix, removed with everything in it afterwards, and links
// made the way a Linux user makes them.
//
// Links: Wine 8 cannot create a junction or a symbolic link from Windows
// code, but a folder symlink made on the Linux side inside the prefix shows
// to Windows code as a folder with FILE_ATTRIBUTE_REPARSE_POINT and tag 0,
// which is what the walker must never enter. The test makes it itself:
// Wine's kernel32 export wine_get_unix_file_name gives the Unix path of a
// Windows path, and Wine starts a Unix program given as "\\?\unix\bin\ln".
// Outside Wine (a real Windows machine) a directory symbolic link is made
// instead.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::testing {

bool running_under_wine();

// The Unix path of a Windows path (its parent must exist). Wine only.
std::string unix_path_of(const std::filesystem::path& windows_path);

// Starts a Unix program under Wine ("/bin/ln" and its arguments); -1 when
// it could not be started. Wine does not wait for a Unix child, so callers
// poll for its effect.
int run_host_program(const std::string& program, const std::vector<std::string>& args);

// The folder of the running test program. Outside every drive (the prefix
// maps none to the build tree), Wine names it "unix\...", which Win32 file
// calls accept only as "\\?\unix\...".
std::filesystem::path test_program_dir();

// Runs a Windows program with arguments quoted the standard way and waits
// for it; its exit code, or -1 when it could not be started.
int run_program(const std::filesystem::path& exe, const std::vector<std::wstring>& args);

// Makes `link` a folder link to `target`. Fails the calling test on error.
void make_dir_link(const std::filesystem::path& target, const std::filesystem::path& link);

// A fresh, empty folder under the prefix's temporary folder; removed with
// everything in it, links as links, when it goes out of scope.
class FixtureDir {
 public:
  explicit FixtureDir(std::string_view tag = "t");
  ~FixtureDir();
  FixtureDir(const FixtureDir&) = delete;
  FixtureDir& operator=(const FixtureDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Holds a file open with no sharing, as a program that has it in use.
class LockedFile {
 public:
  explicit LockedFile(const std::filesystem::path& path);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

 private:
  void* handle_ = nullptr;
};

// Makes `folder` the working directory until the object goes away.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder);
  ~WorkingDirectory();

 private:
  std::wstring previous_;
};

// Where Wine's shell puts what it recycles: $XDG_DATA_HOME's trash (files/
// and info/); nothing when the variable is not set.
std::optional<std::filesystem::path> wine_trash();

// Writes a file, creating its parent folders.
void write_text(const std::filesystem::path& path, std::string_view content);
std::string read_text(const std::filesystem::path& path);
// A file's existence by the host's own view (a link never counts as its target's content).
bool file_exists(const std::filesystem::path& path);

}  // namespace marsolin::testing
