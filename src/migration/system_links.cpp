#include "migration/system_links.h"

#include <array>
#include <optional>
#include <utility>

#include "platform/case_fold.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::migration {
namespace {

constexpr std::uint32_t k_hidden_system = 0x2 | 0x4;

// Each link's name and the profile folder it leads to.
constexpr std::array<std::pair<std::wstring_view, std::string_view>, 3> k_documents_links = {{
    {L"my music", "music"},
    {L"my pictures", "pictures"},
    {L"my videos", "videos"},
}};

std::optional<std::string> profile_of_documents(const std::string& home, const cleaner::ProfileLayout& profiles) {
  const std::string place = platform::path_compare_form(home);
  for (const auto& root : profiles.profile_roots) {
    if (platform::path_compare_form(root + "\\documents") == place) return root;
  }
  return std::nullopt;
}

bool leads_to(const std::wstring& target, const std::string& folder) {
  return platform::path_compare_form(platform::to_utf8(target)) == platform::path_compare_form(folder);
}

}  // namespace

std::vector<SystemLink> system_links_in(const std::filesystem::path& tree, const std::string& home,
                                        const cleaner::ProfileLayout& profiles, platform::DirectoryLinks& links) {
  std::vector<SystemLink> out;
  auto profile = profile_of_documents(home, profiles);
  if (!profile) return out;
  platform::list_folder(tree, [&](const platform::WalkEntry& e) {
    if (!e.is_link()) return platform::WalkStep::skip;
    const std::wstring name(e.name);
    for (const auto& [link_name, folder] : k_documents_links) {
      if (platform::ascii_lower(name) != link_name) continue;
      auto target = links.target_of(e.fs_path());
      if (!target || !leads_to(*target, *profile + "\\" + std::string(folder))) break;
      auto facts = links.facts_of(e.fs_path());
      if (!facts || (facts->attributes & k_hidden_system) != k_hidden_system) break;
      out.push_back(SystemLink{name, *target, std::move(*facts)});
      break;
    }
    return platform::WalkStep::skip;
  });
  return out;
}

bool is_same_system_link(const std::filesystem::path& at, const SystemLink& link, platform::DirectoryLinks& links) {
  auto target = links.target_of(at);
  if (!target || platform::path_compare_form(platform::to_utf8(*target)) !=
                     platform::path_compare_form(platform::to_utf8(link.target))) {
    return false;
  }
  auto facts = links.facts_of(at);
  return facts && *facts == link.facts;
}

}  // namespace marsolin::migration
