#pragma once
// Stands in for the system's junctions, which Wine cannot make: a link is a
// host symlink (made with ln -s, as make_dir_link makes one), and what it
// points to is answered from the double's own table. It can also fail,
// answer success without making anything, or link somewhere else.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/junctions.h"

namespace marsolin::migration::testing {

class LinkDouble final : public platform::DirectoryLinks {
 public:
  enum class Mode { link, fail, nothing, elsewhere };
  Mode mode = Mode::link;
  std::filesystem::path elsewhere;  // where Mode::elsewhere links
  int made = 0;
  // Runs as each make begins (a test holding a file the rollback needs).
  std::function<void()> before_make;

  Result<void> make(const std::filesystem::path& link, const std::filesystem::path& target) override;
  std::optional<std::wstring> target_of(const std::filesystem::path& link) override;
  Result<void> remove(const std::filesystem::path& link) override;
  // Wine keeps no attributes or permissions of a host link's own (setting
  // them through it changes what it leads to): the double keeps them.
  Result<platform::LinkFacts> facts_of(const std::filesystem::path& link) override;
  Result<void> give_facts(const std::filesystem::path& link, const platform::LinkFacts& facts) override;

  // Tells a link to answer another target from now on.
  void point(const std::filesystem::path& link, const std::filesystem::path& target);

 private:
  std::map<std::wstring, std::wstring> targets_;  // by the link's lower-case text
  std::map<std::wstring, platform::LinkFacts> facts_;
};

}  // namespace marsolin::migration::testing
