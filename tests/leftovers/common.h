#pragma once
// Where the driver (run.sh) leaves the oracle's files and collects answers.
#include <filesystem>
#include <string>

#include "core/json.h"
#include "platform/files.h"
#include "platform/text.h"

namespace marsolin::scanner::leftovers::testing {

inline const std::filesystem::path k_shared = L"C:\\marsolin-test\\leftovers";

inline std::string text(const std::filesystem::path& p) { return platform::to_utf8(p.native()); }

inline Json read_json(const std::filesystem::path& file) {
  auto text = platform::read_file(file);
  return text ? Json::parse(*text) : Json();
}

// An answer for the driver's Python check.
inline void write_answer(const std::string& name, const Json& answer) {
  (void)platform::write_file(k_shared / "out" / name, answer.dump());
}

}  // namespace marsolin::scanner::leftovers::testing

#include <windows.h>

#include "platform/walk.h"
#include "support/fixture.h"

namespace marsolin::scanner::leftovers::testing {

// Removes a fixture laid in a real root, links as links (rm -rf under Wine,
// which Windows code cannot do for a host symlink).
inline void remove_fixture(const std::filesystem::path& path) {
  // A link whose target is gone reads as missing, yet is there to remove.
  if (marsolin::testing::running_under_wine()) {
    std::wstring native = path.native();
    std::string unix = native.starts_with(L"\\\\?\\unix\\") ? platform::to_utf8(native.substr(8))
                                                            : marsolin::testing::unix_path_of(path);
    for (auto& c : unix) {
      if (c == '\\') c = '/';
    }
    if (!unix.empty() && marsolin::testing::run_host_program("/bin/rm", {"-rf", unix}) == 0) {
      for (int i = 0; i < 1000 && platform::path_exists(path); ++i) ::Sleep(10);
      return;
    }
  }
  if (platform::path_exists(path)) (void)platform::remove_tree(path);
}

// Fixture folders in the real roots, removed when the test ends.
class RootFixtures {
 public:
  RootFixtures() = default;
  RootFixtures(const RootFixtures&) = delete;
  RootFixtures& operator=(const RootFixtures&) = delete;
  ~RootFixtures() {
    for (const auto& p : made_) remove_fixture(p);
  }
  // Registers a path to remove (before it is made, so a failed test cleans up too).
  const std::filesystem::path& add(std::filesystem::path p) {
    remove_fixture(p);
    made_.push_back(std::move(p));
    return made_.back();
  }

 private:
  std::vector<std::filesystem::path> made_;
};

}  // namespace marsolin::scanner::leftovers::testing
