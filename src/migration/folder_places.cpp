// What stands at a path (a junction, nothing at all, the folder a journal
// names), where it leads, and the links a move carries or refuses.
#include "migration/move_steps.h"

namespace marsolin::migration {
namespace steps {

// Where a path really leads, as a comparison form: the deepest part that
// exists is resolved by the system (links followed), the rest appended.
std::string place_of(const fs::path& path) {
  fs::path head = path;
  fs::path tail;
  for (;;) {
    if (auto final = platform::final_path(head)) {
      return platform::path_compare_form(to_utf8(platform::display_form(*final)) + "\\" + to_utf8(tail.native()));
    }
    if (!head.has_relative_path() || head.parent_path() == head) break;
    tail = tail.empty() ? head.filename() : head.filename() / tail;
    head = head.parent_path();
  }
  return platform::path_compare_form(to_utf8(path.native()));
}

// The same for an entry that may itself be a link: only its folder is resolved.
std::string entry_place_of(const fs::path& path) {
  if (!path.has_relative_path()) return place_of(path);
  return platform::path_compare_form(place_of(path.parent_path()) + "\\" + to_utf8(path.filename().native()));
}

// Anything removed for a rollback goes through the judge; its own failure
// never turns a rollback into a failure.
void remove_made_tree(const fs::path& path, cleaner::JudgeOperation op, const cleaner::ProtectedPlaces& places) {
  auto judged = cleaner::judge_path(to_utf8(path.native()), op, places);
  if (!judged.passed()) return;
  if (auto failed = platform::remove_tree(path, cleaner::removal_within(judged)))
    g_log.warn("回滚时删除 {} 失败: {}", text_of(path), failed->text);
}

// The earlier move inside `tree` whose junction a copy of it would drop.
std::optional<std::string> earlier_move_inside(const std::string& tree, const std::vector<MigrationRecord>& records,
                                               std::string_view except_id) {
  std::string tree_place = place_of(to_wide(tree));
  std::string tree_text = platform::path_compare_form(tree);
  for (const auto& r : records) {
    if (r.id == except_id) continue;
    std::string place = entry_place_of(to_wide(r.source));
    std::string text = platform::path_compare_form(r.source);
    bool inside = (platform::path_contains(tree_place, place) && place != tree_place) ||
                  (platform::path_contains(tree_text, text) && text != tree_text);
    if (inside) return r.source;
  }
  return std::nullopt;
}

// The links inside a tree, never entered: the first few by path, and how many.

const SystemLink* carried_link(const std::vector<SystemLink>& carried, std::wstring_view relative) {
  for (const auto& link : carried) {
    if (link.name == relative) return &link;
  }
  return nullptr;
}

LinksInside links_inside(const fs::path& root, const std::vector<SystemLink>& carried) {
  constexpr std::size_t k_named = 5;
  LinksInside out;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (e.is_link() && !carried_link(carried, e.relative) && out.count++ < k_named) out.first.push_back(e.utf8_path());
    if (e.is_file()) out.bytes += e.size;
    return platform::WalkStep::enter;
  };
  // A folder that cannot be listed cannot be copied either: the copy names it.
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  (void)platform::walk(root, v, options);
  return out;
}

std::string links_text(const LinksInside& links) {
  std::string out = join(links.first, "；");
  if (links.count > links.first.size()) out += strfmt("；…（共 {} 个）", links.count);
  return out;
}

// Makes a junction and reads it back: only one leading to the full target
// and bearing the facts `wanted` makes of what was made counts; anything
// else made is taken away again.
Result<void> make_link_as(platform::DirectoryLinks& links, const fs::path& link, const fs::path& target,
                          const std::function<platform::LinkFacts(const platform::LinkFacts&)>& wanted) {
  if (auto made = links.make(link, target); !made) return made;
  auto full = platform::full_path(target);
  auto points = links.target_of(link);
  std::optional<std::string> failure;
  if (!full || !points ||
      platform::path_compare_form(to_utf8(*points)) !=
          platform::path_compare_form(to_utf8(platform::display_form(*full)))) {
    failure = points ? strfmt("创建目录联接失败：联接指向了 {}，而不是 {}", to_utf8(*points), text_of(target))
                     : std::string("创建目录联接失败：建好的目录联接读不出来");
  } else if (auto made_facts = links.facts_of(link); !made_facts) {
    failure = strfmt("创建目录联接失败：读不出联接的属性：{}", made_facts.error());
  } else {
    const platform::LinkFacts want = wanted(*made_facts);
    if (auto given = links.give_facts(link, want); !given) {
      failure = strfmt("创建目录联接失败：无法设置联接的属性和权限：{}", given.error());
    } else if (auto back = links.facts_of(link); !back || *back != want) {
      failure = "创建目录联接失败：联接的属性和权限没有设置上";
    }
  }
  if (!failure) return ok();
  if (platform::path_exists(link) && is_junction(link)) (void)links.remove(link);
  return err(*failure);
}

// A carried system link made again at `at`, as it was.
std::optional<std::string> make_system_link(const Carry& carry, const fs::path& at, const SystemLink& link) {
  if (carry.links == nullptr) return strfmt("无法重建链接 {}", text_of(at));
  auto made = make_link_as(*carry.links, at, link.target, [&](const platform::LinkFacts&) { return link.facts; });
  if (!made) return strfmt("{}：{}", text_of(at), made.error());
  return std::nullopt;
}

// Whether the junction at `link` points at the full `target`.
bool link_leads_to(platform::DirectoryLinks& links, const fs::path& link, const fs::path& target) {
  auto points = links.target_of(link);
  auto full = platform::full_path(target);
  return points && full &&
         platform::path_compare_form(to_utf8(*points)) ==
             platform::path_compare_form(to_utf8(platform::display_form(*full)));
}

// The junction left for a moved folder bears the folder's read-only, hidden
// and system bits, so its parent shows it as before (a desktop.ini's name
// and icon count only on such a folder).
Result<void> make_checked_link(platform::DirectoryLinks& links, const fs::path& link, const fs::path& target) {
  constexpr std::uint32_t k_shown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  auto folder = platform::read_kept_facts(target);
  if (!folder) return err(strfmt("创建目录联接失败：无法读取 {} 的属性：{}", text_of(target), folder.error()));
  return make_link_as(links, link, target, [&](const platform::LinkFacts& made) {
    return platform::LinkFacts{(made.attributes & ~k_shown) | (folder->attributes & k_shown), made.security};
  });
}

// Nothing at all at the path, not even a link: only "not found" counts.
bool nothing_at(const fs::path& path) {
  if (platform::attributes_as_given(platform::long_path_of(path))) return false;
  DWORD code = ::GetLastError();
  return (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && !is_junction(path);
}

// The folder a journal says its move or restore made, and nothing else
// standing at that path.
bool made_here(const fs::path& path, const std::optional<platform::FileIdentity>& made) {
  if (!made || is_junction(path)) return false;
  auto found = platform::identity_of(path);
  return found && *found == *made;
}

}  // namespace steps

using namespace steps;

std::uint64_t dir_size(const fs::path& path) {
  auto a = platform::attributes_of(path);
  if (!a) return 0;
  auto folder = platform::folder_behind(path);
  if (!folder) return (*a & platform::k_attr_directory) ? 0 : platform::file_size(path).value_or(0);
  return platform::tree_bytes(*folder);
}

bool is_junction(const fs::path& path) {
  auto facts = platform::entry_facts(path);
  return facts && facts->is_link();
}

std::vector<std::string> find_processes_using_folder(const fs::path& folder) {
  std::vector<std::string> exes;
  platform::list_folder(folder, [&](const platform::WalkEntry& e) {
    std::wstring name(e.name);
    auto dot = name.rfind(L'.');
    if (dot != std::wstring::npos && name.size() - dot == 4 && platform::ascii_lower(name.substr(dot)) == L".exe") {
      exes.push_back(e.utf8_name());
    }
    return platform::WalkStep::enter;
  });
  std::vector<std::string> out;
  if (exes.empty()) return out;
  auto running = platform::list_processes();
  if (!running) return out;
  for (const auto& p : *running) {
    for (const auto& exe : exes) {
      if (platform::ascii_lower(exe) == platform::ascii_lower(p.name) &&
          std::find(out.begin(), out.end(), exe) == out.end()) {
        out.push_back(exe);
      }
    }
  }
  return out;
}

std::vector<std::string> find_processes_below(const std::string& folder) {
  std::string prefix = platform::lower_full(folder);
  while (!prefix.empty() && prefix.back() == '\\') prefix.pop_back();
  std::vector<std::string> out;
  auto images = platform::process_image_paths();
  if (!images) return out;
  for (const auto& image : *images) {
    std::string path = to_utf8(image);
    if (!platform::lower_full(path).starts_with(prefix)) continue;
    std::string name = path.substr(path.find_last_of('\\') + 1);
    bool known = std::any_of(out.begin(), out.end(), [&](const std::string& n) {
      return platform::ascii_lower(n) == platform::ascii_lower(name);
    });
    if (!known) out.push_back(name);
  }
  return out;
}

}  // namespace marsolin::migration
