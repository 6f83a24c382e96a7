#include "link_double.h"

#include <windows.h>

#include <cstdint>
#include <functional>

#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "support/fixture.h"

namespace marsolin::migration::testing {
namespace {

// A link is known by the folder holding it (its file id) and its name: a
// folder renamed with links inside (a restore's staging folder put in place)
// keeps them, as the system's junctions go with their folder.
std::wstring key_of(const std::filesystem::path& p) {
  const std::wstring folder = platform::long_path_of(p.parent_path());
  HANDLE h = ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (known) {
      const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
      return std::to_wstring(info.dwVolumeSerialNumber) + L":" + std::to_wstring(index) + L"\\" +
             platform::ascii_lower(p.filename().native());
    }
  }
  return platform::ascii_lower(platform::display_form(platform::long_path_of(p)));
}

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    ::Sleep(10);
  }
  return false;
}

}  // namespace

Result<void> LinkDouble::make(const std::filesystem::path& link, const std::filesystem::path& target) {
  ++made;
  if (before_make) before_make();
  if (mode == Mode::fail) return err("创建目录联接失败：替身拒绝了");
  if (mode == Mode::nothing) return ok();
  std::filesystem::path to = mode == Mode::elsewhere ? elsewhere : target;
  std::string t = marsolin::testing::unix_path_of(to), l = marsolin::testing::unix_path_of(link);
  if (t.empty() || l.empty() || marsolin::testing::run_host_program("/bin/ln", {"-s", t, l}) != 0) {
    return err("创建目录联接失败：ln 无法启动");
  }
  if (!wait_until([&] { return platform::is_link_path(link); })) return err("创建目录联接失败：链接没有出现");
  targets_[key_of(link)] = platform::display_form(platform::long_path_of(to));
  facts_.erase(key_of(link));
  return ok();
}

std::optional<std::wstring> LinkDouble::target_of(const std::filesystem::path& link) {
  if (!platform::is_link_path(link)) return std::nullopt;
  auto it = targets_.find(key_of(link));
  if (it == targets_.end()) return std::nullopt;
  return it->second;
}

Result<void> LinkDouble::remove(const std::filesystem::path& link) {
  if (!platform::is_link_path(link)) return err("不是链接");
  std::string l = marsolin::testing::unix_path_of(link);
  if (l.empty() || marsolin::testing::run_host_program("/bin/rm", {l}) != 0) return err("rm 无法启动");
  if (!wait_until([&] { return !platform::path_exists(link); })) return err("链接没有消失");
  targets_.erase(key_of(link));
  facts_.erase(key_of(link));
  return ok();
}

Result<platform::LinkFacts> LinkDouble::facts_of(const std::filesystem::path& link) {
  if (!platform::is_link_path(link)) return err("不是链接");
  auto it = facts_.find(key_of(link));
  return it == facts_.end() ? platform::LinkFacts{} : it->second;
}

Result<void> LinkDouble::give_facts(const std::filesystem::path& link, const platform::LinkFacts& facts) {
  if (!platform::is_link_path(link)) return err("不是链接");
  facts_[key_of(link)] = facts;
  return ok();
}

void LinkDouble::point(const std::filesystem::path& link, const std::filesystem::path& target) {
  targets_[key_of(link)] = platform::display_form(platform::long_path_of(target));
}

}  // namespace marsolin::migration::testing
