// The Windows side of the folder-move benchmark: one timed run, its figures
// as JSON on standard output (run by run.py).
//   floor <from> <to> [flush]     the floor: the tree copied with CopyFileExW, one
//                                 thread; with "flush", each copy flushed as well
//   round <source> <target> <records folder>
//                                 the source moved to the target, then restored
// Every answer carries its own times ("ms", "move_ms", "restore_ms"), without
// Wine's start. A failure answers {"error": ...} and exits 1.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_answer.h"
#include "cleaner/cleaner_services.h"
#include "cleaner/path_judge.h"
#include "core/json.h"
#include "migration/folder_move.h"
#include "migration/migration_records.h"
#include "platform/case_fold.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/junctions.h"
#include "platform/long_path.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
namespace platform = marsolin::platform;
using marsolin::Json;
using namespace marsolin::bench;

struct FloorCopy {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::optional<std::string> error;
};

// The least a copy of the tree can do with the same toolchain: one thread,
// FindFirstFileExW, CreateDirectoryW and CopyFileExW (which keeps attributes
// and the last-write time), nothing checked. With `flush`, each copy is also
// put on disk, as the move does before anything is removed.
FloorCopy floor_copy(const std::wstring& from, const std::wstring& to, bool flush) {
  FloorCopy out;
  std::vector<std::pair<std::wstring, std::wstring>> pending{{from, to}};
  if (!::CreateDirectoryW(to.c_str(), nullptr)) out.error = "CreateDirectoryW " + std::to_string(::GetLastError());
  WIN32_FIND_DATAW data;
  while (!pending.empty() && !out.error) {
    auto [src, dst] = std::move(pending.back());
    pending.pop_back();
    HANDLE find = ::FindFirstFileExW((src + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const wchar_t* name = data.cFileName;
      if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      const std::wstring s = src + L"\\" + name, d = dst + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!::CreateDirectoryW(d.c_str(), nullptr)) {
          out.error = "CreateDirectoryW " + std::to_string(::GetLastError());
          break;
        }
        pending.emplace_back(s, d);
        continue;
      }
      BOOL cancel = FALSE;
      if (!::CopyFileExW(s.c_str(), d.c_str(), nullptr, nullptr, &cancel, COPY_FILE_FAIL_IF_EXISTS)) {
        out.error = "CopyFileExW " + std::to_string(::GetLastError());
        break;
      }
      if (flush) {
        HANDLE copy = ::CreateFileW(d.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool flushed = copy != INVALID_HANDLE_VALUE && ::FlushFileBuffers(copy);
        if (copy != INVALID_HANDLE_VALUE) ::CloseHandle(copy);
        if (!flushed) {
          out.error = "FlushFileBuffers " + std::to_string(::GetLastError());
          break;
        }
      }
      ++out.files;
      out.bytes += (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  return out;
}

// Wine makes no junction, so the move's link is a host symlink made by the
// host's ln (as a junction would, it reads as a reparse point), and what it
// leads to and its own facts are kept here. Its time is counted apart: on
// Windows a junction is one call, here it is a host program's start.
class HostLinks final : public platform::DirectoryLinks {
 public:
  double ms = 0;

  marsolin::Result<void> make(const fs::path& link, const fs::path& target) override {
    auto start = Clock::now();
    const bool made = run_host("/bin/ln", {"-s", unix_path_of(target), unix_path_of(link)}) &&
                      wait_until([&] { return platform::is_link_path(link); });
    ms += ms_since(start);
    if (!made) return marsolin::err("创建目录联接失败：ln -s 没有做出链接");
    targets_[key_of(link)] = platform::display_form(platform::long_path_of(target));
    facts_.erase(key_of(link));
    return marsolin::ok();
  }
  std::optional<std::wstring> target_of(const fs::path& link) override {
    if (!platform::is_link_path(link)) return std::nullopt;
    auto it = targets_.find(key_of(link));
    if (it == targets_.end()) return std::nullopt;
    return it->second;
  }
  marsolin::Result<void> remove(const fs::path& link) override {
    if (!platform::is_link_path(link)) return marsolin::err("不是链接");
    auto start = Clock::now();
    // rm without -r: only the link goes, never what it leads to.
    const bool gone =
        run_host("/bin/rm", {unix_path_of(link)}) && wait_until([&] { return !platform::path_exists(link); });
    ms += ms_since(start);
    if (!gone) return marsolin::err("链接没有消失");
    targets_.erase(key_of(link));
    facts_.erase(key_of(link));
    return marsolin::ok();
  }
  marsolin::Result<platform::LinkFacts> facts_of(const fs::path& link) override {
    if (!platform::is_link_path(link)) return marsolin::err("不是链接");
    auto it = facts_.find(key_of(link));
    return it == facts_.end() ? platform::LinkFacts{} : it->second;
  }
  marsolin::Result<void> give_facts(const fs::path& link, const platform::LinkFacts& facts) override {
    if (!platform::is_link_path(link)) return marsolin::err("不是链接");
    facts_[key_of(link)] = facts;
    return marsolin::ok();
  }

 private:
  // Only the moved folder's own path is ever linked here: its text is its key.
  static std::wstring key_of(const fs::path& p) {
    return platform::ascii_lower(platform::display_form(platform::long_path_of(p)));
  }

  // The host's name of a Windows path whose last part need not exist yet.
  static std::string unix_path_of(const fs::path& p) {
    using unix_name_fn = char*(CDECL*)(LPCWSTR);
    static auto fn = reinterpret_cast<unix_name_fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return {};
    const fs::path full = platform::display_form(platform::long_path_of(p));
    char* parent = fn(full.parent_path().c_str());
    if (!parent) return {};
    std::string out = parent;
    ::HeapFree(::GetProcessHeap(), 0, parent);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    return out + platform::to_utf8(full.filename().native());
  }

  // Wine hands a Unix program to the host and signals its handle before it
  // has run: the caller waits for what it does.
  static bool run_host(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::wstring> wide;
    for (const auto& a : args) {
      if (a.empty()) return false;
      wide.push_back(platform::to_wide(a));
    }
    std::wstring exe = L"\\\\?\\unix" + platform::to_wide(program);
    for (auto& c : exe) {
      if (c == L'/') c = L'\\';
    }
    std::wstring line = platform::build_command_line(platform::to_wide(program), wide);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      return false;
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
  }

  template <class Done>
  static bool wait_until(Done done) {
    for (int i = 0; i < 10000; ++i) {
      if (done()) return true;
      ::Sleep(1);
    }
    return false;
  }

  std::map<std::wstring, std::wstring> targets_;
  std::map<std::wstring, platform::LinkFacts> facts_;
};

int run_floor(const std::string& from, const std::string& to, bool flush) {
  auto start = Clock::now();
  auto copied = floor_copy(platform::to_wide(from), platform::to_wide(to), flush);
  const double ms = ms_since(start);
  if (copied.error) return failed(*copied.error);
  return answer(Json{{"files", copied.files}, {"bytes", copied.bytes}, {"ms", ms}});
}

int run_round(const std::string& source, const std::string& target, const std::string& records) {
  namespace migration = marsolin::migration;
  HostLinks links;
  migration::MoveServices services;
  services.data_dir = platform::to_wide(records);
  services.links = &links;
  services.places = marsolin::cleaner::read_protected_places(marsolin::cleaner::CleanerServices{});
  // No `offered`: the caller has decided, as a command does after the plan's check.
  auto start = Clock::now();
  // Where the time goes: each named step's first time, from the start of its command.
  Json steps = Json::object();
  services.at_step = [&](std::string_view step, const fs::path&) {
    const std::string name(step);
    if (name != "file data copied" && name != "file copied" && name != "source file removed" &&
        name != "copy file removed" && !steps.contains(name))
      steps[name] = ms_since(start);
  };
  auto moved = migration::migrate_directory(source, target, std::nullopt, services);
  const double move_ms = ms_since(start);
  if (!moved) return failed("move: " + moved.error());
  const double move_link_ms = links.ms;
  auto listed = migration::MigrationRecords(services.data_dir).load();
  if (!listed || listed->size() != 1) return failed("the move left no single record");
  const std::string id = listed->front().id;
  start = Clock::now();
  auto restored = migration::restore_migration(id, services);
  const double restore_ms = ms_since(start);
  if (!restored) return failed("restore: " + restored.error());
  Json out = {{"steps", steps},
              {"move_ms", move_ms},
              {"restore_ms", restore_ms},
              {"move_link_ms", move_link_ms},
              {"restore_link_ms", links.ms - move_link_ms},
              {"moved_bytes", moved->moved_bytes},
              {"restored_bytes", restored->restored_bytes}};
  if (restored->cleanup_warning) out["cleanup_warning"] = *restored->cleanup_warning;
  return answer(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "floor" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "flush"))) {
    return run_floor(argv[2], argv[3], argc == 5);
  }
  if (mode == "round" && argc == 5) return run_round(argv[2], argv[3], argv[4]);
  std::fputs("usage: migration_bench floor <from> <to> [flush] | round <source> <target> <records folder>\n", stderr);
  return 2;
}
