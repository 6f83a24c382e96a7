#include "migration/folder_move.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <unordered_map>

#include "core/log.h"
#include "core/strfmt.h"
#include "migration/move_journal.h"
#include "migration/protected_sources.h"
#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/file_digest.h"
#include "platform/files.h"
#include "platform/held_walk.h"
#include "platform/kept_extras.h"
#include "platform/kept_facts.h"
#include "platform/long_path.h"
#include "platform/file_lock.h"
#include "platform/path_compare.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::migration {
namespace {

namespace fs = std::filesystem;
using platform::to_utf8;
using platform::to_wide;

const diag::Logger g_log("varnwick_lib::commands::migration");

std::string text_of(const fs::path& p) { return to_utf8(platform::display_form(p.native())); }

std::string join(const std::vector<std::string>& names, std::string_view sep) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += sep;
    out += n;
  }
  return out;
}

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

platform::KeptFacts facts_of(const ListedItem& item) { return {item.attributes, item.creation_time, item.write_time}; }

std::optional<std::string> give_kept_facts(const fs::path& at, const ListedItem& item) {
  if (auto given = platform::apply_kept_facts(at, facts_of(item)); !given) {
    return strfmt("无法设置 {} 的属性和时间：{}", text_of(at), given.error());
  }
  return std::nullopt;
}

std::optional<std::string> give_security(const fs::path& at, const ListedItem& item) {
  if (auto given = platform::apply_explicit_security(at, item.security); !given) {
    return strfmt("无法保留 {} 的权限和所有者：{}", text_of(at), given.error());
  }
  return std::nullopt;
}

// Folders get their attributes, times and permissions deepest first, once
// nothing more is written into them.
std::optional<std::string> give_folder_facts(const fs::path& root, const TreeList& list, const Carry& carry) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!it->folder) continue;
    if (auto failed = give_kept_facts(root / it->relative, *it)) return failed;
    if (carry.security) {
      if (auto failed = give_security(root / it->relative, *it)) return failed;
    }
  }
  return std::nullopt;
}

std::optional<std::string> carry_streams(const fs::path& from, const fs::path& to, ListedItem& item) {
  auto copied = platform::copy_named_streams(from, to);
  if (!copied) return strfmt("无法复制 {} 的数据流：{}", text_of(from), copied.error());
  item.streams = std::move(*copied);
  return std::nullopt;
}

// A copied file's streams, then its attributes and times (a stream written
// moves them). `item` takes what `from` had.
std::optional<std::string> carry_file(const fs::path& from, const fs::path& to, ListedItem& item, const Carry& carry) {
  if (carry.streams) {
    if (auto failed = carry_streams(from, to, item)) return failed;
  }
  // On disk before any original goes; before its permissions, which may
  // keep even this program from writing it.
  if (auto flushed = carry.flush ? carry.flush(to) : platform::flush_file(to); !flushed) {
    return strfmt("无法把 {} 写入磁盘：{}", text_of(to), flushed.error());
  }
  return give_kept_facts(to, item);
}

// A copied file's own permissions, given last: entries the user set may keep
// even this program from writing it afterwards.
std::optional<std::string> carry_file_security(const fs::path& from, const fs::path& to, ListedItem& item,
                                               const Carry& carry) {
  if (!carry.security) return std::nullopt;
  auto security = platform::read_explicit_security(from);
  if (!security) return strfmt("无法读取 {} 的权限：{}", text_of(from), security.error());
  item.security = std::move(*security);
  return give_security(to, item);
}

std::atomic<unsigned> g_partial_copies{0};
constexpr std::wstring_view k_partial = L".marsolin-part-";

// A name beside the file being copied that no user file takes; short, so a
// long name still fits the volume's limit.
fs::path partial_name(const fs::path& to) {
  return to.parent_path() / (std::wstring(k_partial) + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                             std::to_wstring(g_partial_copies.fetch_add(1)));
}

void drop_partial(const fs::path& part, const Carry& carry) {
  auto judged = cleaner::judge_path(to_utf8(part.native()), cleaner::JudgeOperation::remove,
                                    carry.places ? *carry.places : cleaner::ProtectedPlaces{});
  if (!judged.passed()) return;
  if (auto failed = platform::remove_tree(part, cleaner::removal_within(judged)))
    g_log.warn("删除没复制完的 {} 失败: {}", text_of(part), failed->text);
}

// One file copied whole or not at all: its data, with its digest, goes
// under a temporary name, gets its streams, is flushed and given its facts,
// and only then takes its name, never over anything there (a name left
// pending by a holder included). `item` takes what `from` had.
std::optional<std::string> copy_whole(const fs::path& from, const fs::path& to, ListedItem& item, const Carry& carry) {
  const fs::path part = partial_name(to);
  platform::Sha256Digest digest{};
  const std::string name = to_utf8(from.filename().native());
  if (auto code = platform::copy_data_to_new_file(from, part, digest)) {
    if (code == ERROR_ACCESS_DENIED) {
      return strfmt("复制文件 {} 时被拒绝访问。可以试试关掉正在运行的程序，或用管理员身份重新打开本软件。", name);
    }
    return strfmt("复制文件 {} 失败（错误码 {}）：{}", name, code, platform::os_error_text(code));
  }
  item.digest = digest;
  if (carry.at_step) carry.at_step("file data copied", part);
  std::optional<std::string> failed = carry_file(from, part, item, carry);
  if (!failed) {
    if (auto renamed = platform::rename_to_new(part, to); !renamed) {
      failed = strfmt("复制文件 {} 失败：{}", text_of(to), renamed.error());
    }
  }
  if (failed) {
    drop_partial(part, carry);
    return failed;
  }
  if (carry.at_step) carry.at_step("file copied", to);
  return carry_file_security(from, to, item, carry);
}

// The first entry of a tree (the top one first) holding what a volume
// without named streams or without permissions would drop, as what is lost
// and where; or why the tree could not be looked at.
struct Loss {
  std::string what;
  std::string where;
};

Result<std::optional<Loss>> first_loss(const fs::path& root, bool streams_lost, bool security_lost,
                                       std::uint32_t attributes_lost, const MoveServices& services) {
  auto look = [&](const fs::path& p) -> Result<std::optional<Loss>> {
    if (attributes_lost != 0) {
      auto facts = services.kept_facts ? services.kept_facts(p) : platform::read_kept_facts(p);
      if (!facts) return err(strfmt("无法读取 {} 的属性和时间：{}", text_of(p), facts.error()));
      if (facts->attributes & attributes_lost) return std::optional<Loss>(Loss{"“不索引内容”属性", text_of(p)});
    }
    if (streams_lost) {
      auto names = services.stream_names ? services.stream_names(p) : platform::named_stream_names(p);
      if (!names) return err(strfmt("无法读取 {} 的数据流：{}", text_of(p), names.error()));
      if (!names->empty()) return std::optional<Loss>(Loss{"命名数据流", text_of(p)});
    }
    if (security_lost) {
      auto security = platform::read_explicit_security(p);
      if (!security) return err(strfmt("无法读取 {} 的权限：{}", text_of(p), security.error()));
      if (security->own_entries) return std::optional<Loss>(Loss{"权限设置", text_of(p)});
    }
    return std::optional<Loss>();
  };
  if (!streams_lost && !security_lost && attributes_lost == 0) return std::optional<Loss>();
  auto top = look(root);
  if (!top || *top) return top;
  Result<std::optional<Loss>> found = std::optional<Loss>();
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (e.is_link()) return platform::WalkStep::skip;
    found = look(e.fs_path());
    return found && !*found ? platform::WalkStep::enter : platform::WalkStep::stop;
  };
  // A folder that cannot be listed cannot be copied either: the copy names it.
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  (void)platform::walk(root, v, options);
  return found;
}

// How an entry differs from what was listed of it beyond kind and size, in
// words that name it; none when it agrees.
std::optional<std::string> item_differs(const fs::path& at, const ListedItem& item, const Carry& carry) {
  auto found = platform::read_kept_facts(at);
  if (!found) return strfmt("无法读取 {} 的属性和时间：{}", text_of(at), found.error());
  if (auto differ = platform::kept_facts_differ(facts_of(item), *found, carry.keeping)) {
    return strfmt("{} 的{}与原来不同", text_of(at), *differ);
  }
  if (carry.streams) {
    auto streams = platform::read_named_streams(at);
    if (!streams) return strfmt("无法读取 {} 的数据流：{}", text_of(at), streams.error());
    if (*streams != item.streams) return strfmt("{} 的数据流与原来不同", text_of(at));
  }
  if (carry.security) {
    auto security = platform::read_explicit_security(at);
    if (!security) return strfmt("无法读取 {} 的权限：{}", text_of(at), security.error());
    if (auto differ = platform::explicit_security_differs(item.security, *security)) {
      return strfmt("{} 的{}与原来不同", text_of(at), *differ);
    }
  }
  return std::nullopt;
}

// The deepest part of a path that exists: where a folder not yet made would lie.
fs::path existing_part(const fs::path& path) {
  fs::path at = path;
  while (!platform::attributes_of(at) && at.has_relative_path() && at.parent_path() != at) at = at.parent_path();
  return at;
}

// What a copy from `from` into `to` (the deepest existing part of where it
// goes) carries, or what it would lose and where, in words made by `refusal`
// from the file system's name, what is lost and where.
Result<Carry> carry_between(const fs::path& from, const fs::path& to, const MoveServices& services,
                            const std::function<std::string(const std::string&, const Loss&)>& refusal,
                            std::vector<SystemLink> system_links) {
  auto holds = [&](const fs::path& p) {
    return services.volume_holds ? services.volume_holds(p) : platform::volume_holds(p);
  };
  auto source = holds(from);
  if (!source) return err(strfmt("无法读取 {} 所在磁盘的文件系统信息：{}", text_of(from), source.error()));
  auto target = holds(to);
  if (!target) return err(strfmt("无法读取 {} 所在磁盘的文件系统信息：{}", text_of(to), target.error()));
  if (!system_links.empty() && !target->links) {
    return err(refusal(target->file_system, Loss{"目录联接", text_of(from / system_links.front().name)}));
  }
  // A folder the user cannot change must not arrive where the user can:
  // a list that cannot be read counts as one that could not be kept.
  bool locked = false;
  if (source->acls) {
    auto facts = services.access_facts ? services.access_facts(from) : platform::read_access_facts(from);
    if (!facts) return err(strfmt("无法读取 {} 的权限：{}", text_of(from), facts.error()));
    locked = !platform::non_admins_may_write(*facts);
    if (locked && !target->acls)
      return err(refusal(target->file_system, Loss{"只有管理员能改动的权限", text_of(from)}));
  }
  // A volume keeping times more coarsely is compared at its steps; an
  // attribute it cannot hold at all is a loss like a stream.
  const platform::Keeping keeping = platform::keeping_of(target->file_system);
  auto lost = first_loss(from, source->named_streams && !target->named_streams, source->acls && !target->acls,
                         platform::k_kept_attributes & ~keeping.attributes, services);
  if (!lost) return err(lost.error());
  if (*lost) return err(refusal(target->file_system, **lost));
  return Carry{source->named_streams && target->named_streams,
               source->acls && target->acls,
               locked,
               std::move(system_links),
               services.links,
               keeping,
               {},
               &services.places,
               services.at_step};
}

std::string problem_text(const platform::WalkFailure& f) { return strfmt("{}：{}", text_of(f.path), f.text); }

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
struct LinksInside {
  std::vector<std::string> first;
  std::size_t count = 0;
};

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

// Removes what the copy listed from the source, and only that: anything
// changed or new since the copy stops the removal, so it is never lost.
std::optional<std::string> remove_listed(const fs::path& source, const TreeList& list, std::set<std::wstring>& taken,
                                         const Carry& carry, const platform::RemovalOptions& within) {
  std::unordered_map<std::wstring, const ListedItem*> by_name;
  for (const auto& item : list) by_name[item.relative] = &item;
  // Only the system's own links are listed (a tree holding any other is
  // refused before the copy), so another found now is new and stops the
  // removal like any new file.
  auto check = [&](const platform::WalkEntry& e) -> std::optional<std::string> {
    auto it = by_name.find(std::wstring(e.relative));
    if (it == by_name.end()) return strfmt("{} 是复制之后新出现的", e.utf8_path());
    if (it->second->link || e.is_link()) {
      if (!it->second->link || !e.is_link() || carry.links == nullptr ||
          !is_same_system_link(e.fs_path(), *it->second->link, *carry.links)) {
        return strfmt("{} 在复制之后被改动过", e.utf8_path());
      }
      return std::nullopt;
    }
    if (it->second->folder != e.is_dir()) return strfmt("{} 在复制之后被改动过", e.utf8_path());
    if (!e.is_dir() && (it->second->size != e.size || it->second->write_time != e.last_write_time)) {
      return strfmt("{} 在复制之后被改动过", e.utf8_path());
    }
    return std::nullopt;
  };
  std::optional<std::string> problem;
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  platform::WalkVisitor look;
  look.entry = [&](const platform::WalkEntry& e) {
    problem = check(e);
    return problem ? platform::WalkStep::stop : platform::WalkStep::enter;
  };
  look.failure = [&](const platform::WalkFailure& f) {
    problem = problem_text(f);
    return platform::WalkStep::stop;
  };
  (void)platform::walk(source, look, options);
  if (problem) return problem;

  // Each file goes through a handle nobody else holds, still as it was
  // copied when opened: one that anybody has open, even sharing delete,
  // stops the removal instead of lingering or changing afterwards.
  // The system's own links first, each checked as the link it was made and
  // removed as itself (a link is never entered).
  for (const auto& item : list) {
    if (!item.link) continue;
    const fs::path at = source / item.relative;
    if (carry.links == nullptr || !is_same_system_link(at, *item.link, *carry.links)) {
      return strfmt("{} 在复制之后被改动过", text_of(at));
    }
    if (auto removed = carry.links->remove(at); !removed) return strfmt("{}：{}", text_of(at), removed.error());
    taken.insert(item.relative);
  }
  platform::RemovalOptions held = within;
  held.exclusive_files = true;
  std::size_t root_length = 0;
  platform::HeldVisitor remove;
  remove.entry = [&](const platform::HeldEntry& e) -> unsigned long {
    if (e.depth == 0) {
      root_length = e.path.size();
      return 0;
    }
    const std::wstring relative(e.path.substr(root_length + 1));
    const std::string at = to_utf8(e.path);
    auto it = by_name.find(relative);
    if (it == by_name.end()) {
      problem = strfmt("{} 是复制之后新出现的", at);
    } else if (it->second->link || e.link) {
      problem = strfmt("{} 在复制之后被改动过", at);
    } else if (it->second->folder != ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
      problem = strfmt("{} 在复制之后被改动过", at);
    } else if (!it->second->folder) {
      auto now = platform::stamp_held(e.handle);
      if (!now || now->size != it->second->size || now->write_time != it->second->write_time) {
        problem = strfmt("{} 在复制之后被改动过", at);
      } else if (auto code = platform::delete_held(e.handle)) {
        problem = strfmt("{}：{}", at, platform::os_error_text(code));
      } else {
        taken.insert(relative);
        if (carry.at_step) carry.at_step("source file removed", fs::path(e.path));
      }
    }
    return problem ? ERROR_CANCELLED : 0;
  };
  remove.leave = [&](const platform::HeldEntry& e) -> unsigned long {
    if (problem) return ERROR_CANCELLED;
    if (auto code = platform::delete_held(e.handle)) {
      problem = strfmt("无法删除文件夹 {}：{}", to_utf8(e.path), platform::os_error_text(code));
      return code;
    }
    if (e.depth > 0) taken.insert(std::wstring(e.path.substr(root_length + 1)));
    return 0;
  };
  if (auto failed = platform::walk_held(source, remove, held); failed && !problem) {
    problem = strfmt("{}：{}", text_of(failed->path), failed->text);
  }
  return problem;
}

// Copies back only what the removal took, never over anything, and checks
// that every listed item is at the source again.
std::optional<std::string> put_back(const fs::path& source, const fs::path& target, const TreeList& list,
                                    const std::set<std::wstring>& taken, const Carry& carry) {
  if (auto made = platform::make_dirs(source); !made) return made.error();
  for (const auto& item : list) {
    fs::path to = source / item.relative;
    ListedItem again = item;
    if (item.link) {
      if (!taken.contains(item.relative)) continue;
      if (auto failed = make_system_link(carry, to, *item.link)) return failed;
    } else if (item.folder) {
      if (auto made = platform::make_dirs(to); !made) return strfmt("{}：{}", text_of(to), made.error());
      if (carry.streams && taken.contains(item.relative)) {
        if (auto failed = carry_streams(target / item.relative, to, again)) return failed;
      }
    } else if (taken.contains(item.relative)) {
      // Anything at a taken name (one a holder left pending) makes this fail:
      // the data copy is then the one that stays.
      if (auto failed = copy_whole(target / item.relative, to, again, carry)) return failed;
    }
  }
  if (auto given = give_folder_facts(source, list, carry)) return given;
  if (auto top = platform::read_kept_facts(target); !top || !platform::apply_kept_facts(source, *top)) {
    return strfmt("无法设置 {} 的属性和时间", text_of(source));
  }
  // What was never taken may have changed meanwhile; what was taken must be back whole.
  TreeList taken_items;
  for (const auto& item : list) {
    if (item.folder || taken.contains(item.relative)) taken_items.push_back(item);
  }
  return missing_item(source, taken_items, carry);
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

std::optional<std::string> copy_back(const fs::path& from, const fs::path& to, const TreeList& list,
                                     const Carry& carry) {
  if (platform::path_exists(to) && is_junction(to)) return strfmt("原路径 {} 上仍有联接", text_of(to));
  auto copied = copy_dir_tree(from, to, carry);
  if (!copied) return copied.error();
  return missing_item(to, list, carry);
}

constexpr std::string_view k_busy = "另一个窗口正在迁移或恢复文件夹，请等它完成后再试";

// One move or restore at a time for a data directory, across every copy of
// the program in every session (an elevated and a plain one share a data
// directory): a record in a phase is then either in hand or left by one
// that died.
std::optional<platform::FileLock> take_move_lock(const fs::path& data_dir) {
  auto held = platform::lock_file(data_dir / L"folder moves", std::chrono::milliseconds(0));
  if (!held) return std::nullopt;
  return std::move(*held);
}

// Nothing at all at the path, not even a link: only "not found" counts.
bool nothing_at(const fs::path& path) {
  if (platform::attributes_as_given(platform::long_path_of(path))) return false;
  DWORD code = ::GetLastError();
  return (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && !is_junction(path);
}

// The folder a restore copies into, beside the old path and named after the
// record; only an id this program makes ("<digits>-<digits>") names one.
std::optional<fs::path> staging_of(const std::string& source, const std::string& id) {
  auto digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 20 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto dash = id.find('-');
  if (dash == std::string::npos || !digits(std::string_view(id).substr(0, dash)) ||
      !digits(std::string_view(id).substr(dash + 1))) {
    return std::nullopt;
  }
  std::wstring text = to_wide(source);
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  const fs::path at(text);
  if (!at.has_filename() || !at.has_parent_path() || at.parent_path() == at) return std::nullopt;
  return at.parent_path() / (at.filename().native() + L".marsolin-restore-" + to_wide(id));
}

// What a tree holds now, listed as a copy lists it; a link inside stops it.
Result<TreeList> list_of(const fs::path& root, const Carry& carry) {
  TreeList list;
  std::optional<std::string> failed;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (e.is_link()) {
      failed = strfmt("{} 是链接", e.utf8_path());
      return platform::WalkStep::stop;
    }
    ListedItem item{std::wstring(e.relative),
                    e.is_dir(),
                    e.is_dir() ? 0 : e.size,
                    e.last_write_time,
                    e.attributes & platform::k_kept_attributes,
                    e.creation_time,
                    {},
                    {},
                    {},
                    {}};
    if (carry.streams) {
      auto streams = platform::read_named_streams(e.fs_path());
      if (!streams) failed = strfmt("无法读取 {} 的数据流：{}", e.utf8_path(), streams.error());
      else item.streams = std::move(*streams);
    }
    if (carry.security && !failed) {
      auto security = platform::read_explicit_security(e.fs_path());
      if (!security) failed = strfmt("无法读取 {} 的权限：{}", e.utf8_path(), security.error());
      else item.security = std::move(*security);
    }
    if (failed) return platform::WalkStep::stop;
    list.push_back(std::move(item));
    return e.is_dir() ? platform::WalkStep::enter : platform::WalkStep::skip;
  };
  v.failure = [&](const platform::WalkFailure& f) {
    failed = problem_text(f);
    return platform::WalkStep::stop;
  };
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  auto walked = platform::walk(root, v, options);
  if (failed) return err(*failed);
  if (walked.root != platform::RootKind::directory) return err(strfmt("{} 不是文件夹", text_of(root)));
  return list;
}

// Removes from the moved copy only what came back, and only while it is as
// it was copied; anything else there stays, and the first such is named.
// It stops there unless `past_what_stays`: then everything else that is a
// copy still goes.
std::optional<std::string> remove_copied(const std::string& target_text, const TreeList& list,
                                         const MoveServices& services, bool past_what_stays = false) {
  const cleaner::ProtectedPlaces& places = services.places;
  platform::DirectoryLinks* links = services.links;
  auto judged = cleaner::judge_path(target_text, cleaner::JudgeOperation::remove, places);
  if (!judged.passed()) return *judged.refusal;
  std::unordered_map<std::wstring, const ListedItem*> by_name;
  for (const auto& item : list) by_name[item.relative] = &item;
  std::optional<std::string> left;
  auto stays = [&](std::string why) -> unsigned long {
    if (!left) left = std::move(why);
    return ERROR_CANCELLED;
  };
  // A carried system link goes only as the link it was made, never what it
  // leads to; first, so the walk below meets none.
  const fs::path target(to_wide(target_text));
  for (const auto& item : list) {
    if (!item.link) continue;
    const fs::path at = target / item.relative;
    if (nothing_at(at)) continue;
    if (links == nullptr || !is_same_system_link(at, *item.link, *links)) {
      if (stays(strfmt("{} 在复制之后被改动过", text_of(at))) && !past_what_stays) return left;
    } else if (auto removed = links->remove(at); !removed) {
      if (stays(strfmt("{}：{}", text_of(at), removed.error())) && !past_what_stays) return left;
    }
  }
  // Each file goes through a handle nobody else holds, while it is as it
  // was copied; a folder goes once empty.
  platform::RemovalOptions held = cleaner::removal_within(judged);
  held.exclusive_files = true;
  std::size_t root_length = 0;
  platform::HeldVisitor v;
  v.entry = [&](const platform::HeldEntry& e) -> unsigned long {
    if (e.depth == 0) {
      root_length = e.path.size();
      return e.link ? stays(strfmt("{} 是链接", to_utf8(e.path))) : 0;
    }
    const std::wstring relative(e.path.substr(root_length + 1));
    const std::string at = to_utf8(e.path);
    const bool folder = !e.link && (e.attributes & FILE_ATTRIBUTE_DIRECTORY);
    auto it = by_name.find(relative);
    if (it == by_name.end()) {
      // A copy that died before its file was whole left only this.
      if (!folder && !e.link && is_partial_copy_name(e.name)) {
        auto code = platform::delete_held(e.handle);
        return code ? stays(strfmt("{}：{}", at, platform::os_error_text(code))) : 0;
      }
      return stays(strfmt("{} 是复制之后新出现的", at));
    }
    const ListedItem& item = *it->second;
    if (item.link || e.link) return stays(strfmt("{} 在复制之后被改动过", at));
    if (item.folder != folder) return stays(strfmt("{} 在复制之后被改动过", at));
    if (folder) return 0;
    auto now = platform::stamp_held(e.handle);
    if (!now || now->size != item.size || now->write_time != item.write_time) {
      return stays(strfmt("{} 在复制之后被改动过", at));
    }
    if (auto code = platform::delete_held(e.handle)) return stays(strfmt("{}：{}", at, platform::os_error_text(code)));
    if (services.at_step) services.at_step("copy file removed", fs::path(e.path));
    return 0;
  };
  v.leave = [&](const platform::HeldEntry& e) -> unsigned long {
    if (left && !past_what_stays) return ERROR_CANCELLED;
    if (platform::delete_held(e.handle)) return stays(strfmt("无法删除文件夹 {}", to_utf8(e.path)));
    return 0;
  };
  v.failure = [&](const platform::WalkFailure& f) {
    if (f.code != ERROR_CANCELLED) stays(strfmt("{}：{}", text_of(f.path), f.text));
    return past_what_stays ? platform::WalkStep::skip : platform::WalkStep::stop;
  };
  auto failed = platform::walk_held(target, v, held);
  if (failed && failed->depth == 0 && (failed->code == ERROR_FILE_NOT_FOUND || failed->code == ERROR_PATH_NOT_FOUND)) {
    return std::nullopt;  // gone already
  }
  if (failed && !left) left = strfmt("{}：{}", text_of(failed->path), failed->text);
  return left;
}

// Removes the files a copy that died left under a temporary name below a
// folder, each through a handle nobody else holds; what it could not, named.
// The folder is a move's source (a profile's own folder may be one): only the partial files in it go.
std::optional<std::string> drop_partials(const fs::path& root, const cleaner::ProtectedPlaces& places) {
  auto judged = cleaner::judge_path(to_utf8(root.native()), cleaner::JudgeOperation::move_source, places);
  if (!judged.passed()) return *judged.refusal;
  platform::RemovalOptions held = cleaner::removal_within(judged);
  held.exclusive_files = true;
  std::optional<std::string> failed;
  platform::HeldVisitor v;
  v.entry = [&](const platform::HeldEntry& e) -> unsigned long {
    if (e.depth == 0 || e.link || (e.attributes & FILE_ATTRIBUTE_DIRECTORY) || !is_partial_copy_name(e.name)) return 0;
    if (auto code = platform::delete_held(e.handle)) {
      failed = strfmt("{}：{}", to_utf8(e.path), platform::os_error_text(code));
      return code;
    }
    return 0;
  };
  if (auto walked = platform::walk_held(root, v, held); walked && !failed) {
    failed = strfmt("{}：{}", text_of(walked->path), walked->text);
  }
  return failed;
}

// How a file left at the source differs from its moved copy (by kind, size
// or data), in words that name it; none when they are the same.
std::optional<std::string> differs_from_copy(const fs::path& at, const fs::path& copy, const ListedItem& item) {
  if (item.folder || item.link) {
    if (item.folder && !platform::is_folder(at)) return strfmt("{} 不再是文件夹", text_of(at));
    return std::nullopt;
  }
  auto stat = platform::stat_entry(at);
  if (!stat || (stat->attributes & (platform::k_attr_directory | platform::k_attr_reparse_point)) ||
      stat->size != item.size) {
    return strfmt("{} 和迁移走的副本大小不同", text_of(at));
  }
  auto here = platform::digest_of_file(at);
  auto there = platform::digest_of_file(copy);
  if (!here || !there || *here != *there) return strfmt("{} 和迁移走的副本内容不同", text_of(at));
  return std::nullopt;
}

// A move's or restore's phases, each written to its journal before the
// record: the journal is what a recovery trusts.
class Phases {
 public:
  Phases(const MoveServices& services, MigrationRecord& record)
      : journals_(services.data_dir, services.digests), records_(services.data_dir), record_(record) {}
  std::optional<platform::FileIdentity> made;
  TreeList const* items = nullptr;

  // A new record: its journal, then the record itself.
  Result<void> begin() {
    if (auto written = journals_.write(journal()); !written) return written;
    return records_.add(record_);
  }
  Result<void> set(MovePhase phase) {
    record_.phase = phase;
    if (auto written = journals_.write(journal()); !written) return written;
    return records_.set_phase(record_);
  }
  // Done: the record first, then its journal goes.
  Result<void> settle() {
    record_.phase = MovePhase::done;
    auto saved = records_.set_phase(record_);
    if (saved) journals_.remove(record_.id);
    return saved;
  }
  Result<void> forget() {
    auto removed = records_.remove(record_.id);
    if (removed) journals_.remove(record_.id);
    return removed;
  }

 private:
  MoveJournal journal() const {
    MoveJournal j{record_, made, {}};
    if (items != nullptr) {
      for (const auto& item : *items) {
        if (item.link) continue;
        j.items.push_back({to_utf8(item.relative), item.folder, item.size,
                           item.digest ? platform::to_hex(*item.digest) : std::string()});
      }
    }
    return j;
  }
  Journals journals_;
  MigrationRecords records_;
  MigrationRecord& record_;
};

// The folder a journal says its move or restore made, and nothing else
// standing at that path.
bool made_here(const fs::path& path, const std::optional<platform::FileIdentity>& made) {
  if (!made || is_junction(path)) return false;
  auto found = platform::identity_of(path);
  return found && *found == *made;
}

// A record left in a phase by a move or restore that died: judged by what is
// on disk now, finished where the data is whole behind a junction or can be
// linked again, undone where the source is still there.
InterruptedMove finish_one(MigrationRecord record, const MoveServices& services) {
  using cleaner::JudgeOperation;
  MigrationRecords records(services.data_dir);
  const Journals journals(services.data_dir, services.digests);
  InterruptedMove out{record.id, false, false, {}};
  auto leave = [&](std::string text) {
    out.text = std::move(text);
    return out;
  };
  // Only a journal this program wrote says what the move made and where it
  // stood; any other record is input it takes no orders from.
  auto journal = journals.trusted(record);
  if (!journal) {
    return leave(strfmt("{} -> {} 的迁移记录停在半途，但{}，没有处理，请确认数据在哪里后再决定", record.source,
                        record.target, journal.error()));
  }
  record.phase = journal->record.phase;
  record.size = journal->record.size;
  const std::optional<platform::FileIdentity> made = journal->made;
  auto settle_linked = [&](std::string text) {
    record.phase = MovePhase::done;
    if (auto saved = records.set_phase(record); !saved) {
      return leave(strfmt("{}，但迁移记录没能更新：{}", text, saved.error()));
    }
    journals.remove(record.id);
    if (auto settled = records.supersede(record); !settled) g_log.warn("旧的迁移记录没能替换: {}", settled.error());
    out.settled = out.linked = true;
    return leave(std::move(text));
  };
  auto forget = [&](std::string text) {
    if (auto removed = records.remove(record.id); !removed) {
      return leave(strfmt("{}，但迁移记录没能删除：{}", text, removed.error()));
    }
    journals.remove(record.id);
    out.settled = true;
    return leave(std::move(text));
  };
  // Read back from disk: asked everything a move asks before any step.
  if (!cleaner::judge_path(record.source, JudgeOperation::move_source, services.places).passed() ||
      !cleaner::judge_path(record.target, JudgeOperation::move_target, services.places).passed()) {
    return leave(strfmt("这条迁移记录指向受保护的位置，没有处理：{} -> {}", record.source, record.target));
  }
  if (auto refused = machine_place_refusal(record.source, services.places.machine)) {
    return leave(strfmt("这条迁移记录的原路径不能迁移（{}），没有处理：{}", *refused, record.source));
  }
  const fs::path source(to_wide(record.source));
  const fs::path target(to_wide(record.target));
  // A record may name anything: the two paths never overlap, and the data's
  // folder is never itself a link (the old path may be: it is the junction).
  const std::string source_place = entry_place_of(source), target_place = place_of(target);
  if (platform::path_contains(source_place, target_place) || platform::path_contains(target_place, source_place) ||
      is_junction(target)) {
    return leave(
        strfmt("这条迁移记录的原路径和数据位置重叠或是链接，没有处理：{} -> {}", record.source, record.target));
  }
  const bool linked_here = is_junction(source);
  const bool links_to_target = linked_here && link_leads_to(*services.links, source, target);
  const std::string what = record.phase == MovePhase::restoring ? strfmt("上次恢复 {} 时程序中途退出", record.source)
                                                                : strfmt("上次迁移 {} 时程序中途退出", record.source);
  const std::string untouched =
      strfmt("{}，原路径和 {} 都不是预期的样子，没有再动任何东西，迁移记录保留", what, record.target);

  if (record.phase == MovePhase::moving) {
    // The source was never touched. Of the copy only what is a copy of a
    // source file goes (the record is read from disk and may name any
    // folder); a file cut short by the crash stays and is named.
    if (!platform::is_folder(source) || linked_here) return leave(untouched);
    if (!nothing_at(target) && !made_here(target, made)) {
      return forget(strfmt("{}，原目录没有动过；{} 不是这次迁移建的文件夹，没有动它", what, record.target));
    }
    if (!nothing_at(target)) {
      if (auto list = list_of(source, Carry{})) {
        (void)remove_copied(record.target, *list, services, true);
      }
    }
    if (!nothing_at(target)) {
      return forget(strfmt("{}，原目录没有动过；{} 里有不是从原目录完整复制过去的内容，已保留，请确认后再处理", what,
                           record.target));
    }
    return forget(strfmt("{}，已撤销：原目录没有动过，没复制完的副本已删掉", what));
  }
  if (record.phase == MovePhase::removing_source || record.phase == MovePhase::linking) {
    if (links_to_target) return settle_linked(strfmt("{}，目录联接已建好，迁移已完成", what));
    // Everything below reads from and links to the data folder: only the
    // one this move made.
    if (!made_here(target, made)) {
      return leave(strfmt("{}，但 {} 不是这次迁移建的文件夹，没有再动任何东西，迁移记录保留", what, record.target));
    }
    // Only the system's own links, carried with the copy, may lie inside it.
    const auto system_links = platform::is_folder(target)
                                  ? system_links_in(target, record.source, services.places.profiles, *services.links)
                                  : std::vector<SystemLink>{};
    if (nothing_at(source)) {
      // The removal had finished, so the copy checked before it is all there is.
      if (!platform::is_folder(target) || links_inside(target, system_links).count > 0 ||
          dir_size(target) != record.size) {
        return leave(strfmt("{}，原目录已删掉，而 {} 里的数据和记录的大小不一致，没有建立联接，请检查后手动搬回", what,
                            record.target));
      }
      // Only a warning when it cannot be written: "removing source" with the
      // source gone is finished the same way.
      record.phase = MovePhase::linking;
      if (auto saved = records.set_phase(record); !saved) g_log.warn("迁移记录的阶段没能写入: {}", saved.error());
      if (auto linked = make_checked_link(*services.links, source, target); !linked) {
        return leave(strfmt("{}，数据完整保存在 {}，但重建目录联接失败：{}", what, record.target, linked.error()));
      }
      return settle_linked(strfmt("{}，数据完整保存在 {}，已重新建好目录联接，迁移已完成", what, record.target));
    }
    if (!linked_here && platform::is_folder(source) && platform::is_folder(target)) {
      // Part of the source may be gone: it comes back from the checked copy,
      // never over what is there, and only then does the copy go.
      auto carry = carry_between(
          target, source, services,
          [](const std::string& file_system, const Loss& loss) {
            return strfmt("原路径所在的文件系统（{}）无法保存{}：{}", file_system, loss.what, loss.where);
          },
          system_links);
      if (!carry) return leave(strfmt("{}，数据仍在 {}，没能放回原目录：{}", what, record.target, carry.error()));
      carry->flush = services.flush;
      auto list = list_of(target, *carry);
      if (!list) return leave(strfmt("{}，数据仍在 {}，没能放回原目录：{}", what, record.target, list.error()));
      // A copy back that died left only files under a temporary name: they
      // go, and their items count as taken. What is at the source under its
      // own name is whole, but goes on being the only copy only when it is
      // the same as the moved one: anything else stays on both sides.
      if (auto dropped = drop_partials(source, services.places)) {
        return leave(strfmt("{}，数据仍在 {}，没能放回原目录：{}", what, record.target, *dropped));
      }
      std::set<std::wstring> taken;
      for (const auto& item : *list) {
        if (nothing_at(source / item.relative)) {
          taken.insert(item.relative);
        } else if (auto differs = differs_from_copy(source / item.relative, target / item.relative, item)) {
          return leave(strfmt("{}，原目录和 {} 里都还有数据，但 {}，两边都保留了，请确认后手动处理", what,
                              record.target, *differs));
        }
      }
      if (auto back = put_back(source, target, *list, taken, *carry)) {
        return leave(strfmt("{}，数据仍在 {}，没能放回原目录：{}", what, record.target, *back));
      }
      remove_made_tree(target, JudgeOperation::move_target, services.places);
      return forget(strfmt("{}，已撤销：数据都回到了原目录", what));
    }
    return leave(untouched);
  }
  // A restore: nothing of the moved copy goes before the copy back is in place.
  const auto staging = staging_of(record.source, record.id);
  auto drop_staging = [&] {
    if (staging && made_here(*staging, made)) remove_made_tree(*staging, JudgeOperation::move_source, services.places);
  };
  if (links_to_target) {
    drop_staging();
    return settle_linked(strfmt("{}，已撤销：目录联接仍指向 {}，数据完整", what, record.target));
  }
  if (nothing_at(source) && platform::is_folder(target)) {
    // Only a warning when it cannot be written: "removing source" with the
    // source gone is finished the same way.
    record.phase = MovePhase::linking;
    if (auto saved = records.set_phase(record); !saved) g_log.warn("迁移记录的阶段没能写入: {}", saved.error());
    if (auto linked = make_checked_link(*services.links, source, target); !linked) {
      return leave(strfmt("{}，数据完整保存在 {}，但重建目录联接失败：{}", what, record.target, linked.error()));
    }
    drop_staging();
    return settle_linked(strfmt("{}，已撤销：重新建好了指向 {} 的目录联接，数据完整", what, record.target));
  }
  if (!linked_here && made_here(source, made) && staging && nothing_at(*staging)) {
    // The copy back was in place: only the moved copy's cleanup was left.
    auto list = list_of(source, Carry{});
    if (!list) return leave(strfmt("{}，恢复已完成，但 {} 里的旧副本没删：{}", what, record.target, list.error()));
    std::string text = strfmt("{}，恢复已完成", what);
    if (!nothing_at(target)) {
      if (auto left = remove_copied(record.target, *list, services)) {
        text += strfmt("，但 {} 里的旧副本没删干净（{}），你可以稍后手动删除", record.target, *left);
      }
    }
    return forget(std::move(text));
  }
  return leave(untouched);
}
}  // namespace

std::uint64_t dir_size(const fs::path& path) {
  auto a = platform::attributes_of(path);
  if (!a) return 0;
  auto folder = platform::folder_behind(path);
  if (!folder) return (*a & platform::k_attr_directory) ? 0 : platform::file_size(path).value_or(0);
  return platform::tree_bytes(*folder);
}

bool is_partial_copy_name(std::wstring_view name) { return name.starts_with(k_partial); }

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

Result<TreeList> copy_dir_tree(const fs::path& from, const fs::path& to, const Carry& carry) {
  auto facts = platform::read_kept_facts(from);
  if (!facts) return err(strfmt("无法读取源目录 {}：{}", text_of(from), facts.error()));
  ListedItem top{
      std::wstring(), true, 0, facts->last_write_time, facts->attributes, facts->creation_time, {}, {}, {}, {}};
  if (carry.security) {
    auto security = carry.locked_top ? platform::read_locked_security(from) : platform::read_explicit_security(from);
    if (!security) return err(strfmt("无法读取 {} 的权限：{}", text_of(from), security.error()));
    top.security = std::move(*security);
  }
  if (auto made = platform::make_dirs(to); !made)
    return err(strfmt("无法创建目标目录 {}：{}", text_of(to), made.error()));
  if (carry.streams) {
    if (auto failed = carry_streams(from, to, top)) return err(*failed);
  }
  TreeList list;
  std::optional<std::string> failed;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    fs::path dest = to / fs::path(std::wstring(e.relative));
    if (e.is_link()) {
      const SystemLink* carried = carried_link(carry.system_links, e.relative);
      if (carried == nullptr) {
        g_log.warn("跳过链接: {}", e.utf8_path());
        return platform::WalkStep::skip;
      }
      // Checked again as it is taken: it must still be the one judged.
      if (carry.links == nullptr || !is_same_system_link(e.fs_path(), *carried, *carry.links)) {
        failed = strfmt("{} 在检查之后被改动过", e.utf8_path());
      } else {
        failed = make_system_link(carry, dest, *carried);
      }
      if (failed) return platform::WalkStep::stop;
      ListedItem item{std::wstring(e.relative), false, 0, 0, 0, 0, {}, {}, *carried, {}};
      list.push_back(std::move(item));
      return platform::WalkStep::skip;
    }
    const std::uint32_t kept = e.attributes & platform::k_kept_attributes;
    if (e.is_dir()) {
      if (auto made = platform::make_dirs(dest); !made) {
        failed = strfmt("无法创建目标目录 {}：{}", text_of(dest), made.error());
        return platform::WalkStep::stop;
      }
      // A folder's times and permissions are given once all it holds is in (see below).
      ListedItem item{std::wstring(e.relative), true, 0, e.last_write_time, kept, e.creation_time, {}, {}, {}, {}};
      if (carry.streams) failed = carry_streams(e.fs_path(), dest, item);
      if (carry.security && !failed) {
        if (auto security = platform::read_explicit_security(e.fs_path())) {
          item.security = std::move(*security);
        } else {
          failed = strfmt("无法读取 {} 的权限：{}", e.utf8_path(), security.error());
        }
      }
      if (failed) return platform::WalkStep::stop;
      list.push_back(std::move(item));
      return platform::WalkStep::enter;
    }
    ListedItem item{std::wstring(e.relative), false, e.size, e.last_write_time, kept, e.creation_time, {}, {}, {}, {}};
    if (auto copied = copy_whole(e.fs_path(), dest, item, carry)) {
      failed = std::move(copied);
      return platform::WalkStep::stop;
    }
    list.push_back(std::move(item));
    return platform::WalkStep::skip;
  };
  v.failure = [&](const platform::WalkFailure& f) {
    failed = f.kind == platform::WalkFailureKind::open ? strfmt("无法读取源目录 {}：{}", text_of(f.path), f.text)
                                                       : strfmt("遍历 {} 时出错：{}", text_of(f.path), f.text);
    return platform::WalkStep::stop;
  };
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  auto walked = platform::walk(from, v, options);
  if (failed) return err(*failed);
  if (walked.root != platform::RootKind::directory) return err(strfmt("无法读取源目录 {}：不是文件夹", text_of(from)));
  if (auto given = give_folder_facts(to, list, carry)) return err(*given);
  if (auto given = give_kept_facts(to, top)) return err(*given);
  if (carry.security) {
    if (auto given = give_security(to, top)) return err(*given);
  }
  if (auto differ = item_differs(to, top, carry)) return err(*differ);
  return list;
}

std::optional<std::string> missing_item(const fs::path& root, const TreeList& list, const Carry& carry) {
  for (const auto& item : list) {
    fs::path at = root / item.relative;
    if (item.link) {
      if (!is_junction(at) || carry.links == nullptr || !is_same_system_link(at, *item.link, *carry.links)) {
        return strfmt("缺少链接 {}", text_of(at));
      }
      continue;
    }
    if (item.folder) {
      if (!platform::is_folder(at)) return strfmt("缺少文件夹 {}", text_of(at));
    } else {
      auto stat = platform::stat_entry(at);
      if (!stat || (stat->attributes & (platform::k_attr_directory | platform::k_attr_reparse_point))) {
        return strfmt("缺少文件 {}", text_of(at));
      }
      if (stat->size != item.size) return strfmt("文件 {} 的大小不对", text_of(at));
      if (item.digest) {
        auto digest = platform::digest_of_file(at);
        if (!digest) return strfmt("无法读取文件 {}：{}", text_of(at), digest.error());
        if (*digest != *item.digest) return strfmt("文件 {} 的内容与复制时读到的不同", text_of(at));
      }
    }
    if (auto differ = item_differs(at, item, carry)) return differ;
  }
  return std::nullopt;
}

Result<MigrationResult> migrate_directory(const std::string& source_text, const std::string& target_text,
                                          const std::optional<std::string>& kind, const MoveServices& services) {
  using cleaner::JudgeOperation;
  auto lock = take_move_lock(services.data_dir);
  if (!lock) return err(std::string(k_busy));
  auto judged = cleaner::judge_path(source_text, JudgeOperation::move_source, services.places);
  if (!judged.passed()) return err(strfmt("这是系统目录或磁盘根目录，不能整个迁移：{}", source_text));
  auto judged_target = cleaner::judge_path(target_text, JudgeOperation::move_target, services.places);
  if (!judged_target.passed()) {
    return err(strfmt("目标位置不能使用（{}）：{}", *judged_target.refusal, target_text));
  }
  const fs::path source(to_wide(judged.lexical.canonical));
  const fs::path target(to_wide(judged_target.lexical.canonical));

  if (!platform::folder_behind(source)) return err("源目录不存在");
  if (!platform::attributes_as_given(platform::long_path_of(target))) {
    DWORD code = ::GetLastError();
    // Only "not there" means free: anything unreadable may hold data.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      return err("目标位置已存在同名目录，请先确认后再操作");
    }
  } else {
    return err("目标位置已存在同名目录，请先确认后再操作");
  }
  if (is_junction(source)) return err("该目录已经是联接，无需再次迁移");
  std::string source_place = place_of(source);
  std::string target_place = place_of(target);
  if (platform::path_contains(source_place, target_place) ||
      platform::path_contains(judged.lexical.lowered, judged_target.lexical.lowered)) {
    return err(strfmt("目标位置在源目录里面，不能把目录迁移到它自己里面：{}", target_text));
  }
  MigrationRecords records(services.data_dir);
  auto earlier = records.load();
  if (!earlier) return err("迁移记录无法读取，未迁移：" + earlier.error());
  if (auto inside = earlier_move_inside(judged.lexical.canonical, *earlier, "")) {
    return err(strfmt("这个目录里有之前迁移过的 {}，整个搬走会切断那次迁移。请先恢复它再试。", *inside));
  }
  // The copy carries only the system's own links; the removal would drop any
  // other: refuse first.
  auto system_links = system_links_in(source, judged.lexical.canonical, services.places.profiles, *services.links);
  if (auto links = links_inside(source, system_links); links.count > 0) {
    return err(strfmt("源目录中含有链接（目录联接或符号链接），无法安全迁移，原目录未改动：{}", links_text(links)));
  }
  auto carry = carry_between(
      source, existing_part(target), services,
      [](const std::string& file_system, const Loss& loss) {
        return strfmt("目标位置的文件系统（{}）无法保存{}，迁移过去会丢失，原目录未改动：{}", file_system, loss.what,
                      loss.where);
      },
      std::move(system_links));
  if (!carry) return std::move(carry).take_error();
  if (auto running = find_processes_using_folder(source); !running.empty()) {
    return err(strfmt("{} 正在运行，文件被占用无法复制。请先关闭它（可以右键任务栏图标退出），然后再试一次。",
                      join(running, "、")));
  }
  if (auto refused = machine_place_refusal(judged.lexical.canonical, services.places.machine)) {
    return err(strfmt("{}：{}", *refused, source_text));
  }
  if (services.offered && !services.offered(source))
    return err(strfmt("迁移计划里没有这个目录，不能迁移：{}", source_text));
  const std::uint64_t size = dir_size(source);
  g_log.info("开始迁移 {} -> {}（{} 字节）", source_text, target_text, size);

  if (target.has_parent_path() && target.parent_path() != target) {
    if (auto made = platform::make_dirs(target.parent_path()); !made) {
      return err("创建目标目录失败：" + made.error());
    }
  }
  // The move makes the target itself, so a rollback removes only its own work.
  if (auto code = platform::create_new_folder(target)) {
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
      return err("目标位置已存在同名目录，请先确认后再操作");
    }
    return err("创建目标目录失败：" + platform::os_error_text(code));
  }
  auto drop_target = [&] { remove_made_tree(target, JudgeOperation::move_target, services.places); };
  MigrationRecord record = new_migration_record(kind, source_text, target_text, size);
  record.phase = MovePhase::moving;
  Phases phases(services, record);
  phases.made = platform::identity_of(target);
  if (!phases.made) {
    drop_target();
    return err(strfmt("创建目标目录失败：读不出 {} 的文件标识", target_text));
  }
  auto step = [&](std::string_view name) {
    if (services.at_step) services.at_step(name, source);
  };

  // The record first, with its phase before each step: a move that cannot
  // be recorded could never be undone, and one that dies is finished or
  // undone at the next start.
  if (auto added = phases.begin(); !added) {
    drop_target();
    return err(strfmt("迁移记录写入失败，已放弃本次迁移，原目录未改动：{}", added.error()));
  }
  step("recorded");
  auto forget = [&] {
    if (auto removed = phases.forget(); !removed) g_log.warn("回滚时删除迁移记录失败: {}", removed.error());
  };
  carry->flush = services.flush;
  auto copied = copy_dir_tree(source, target, *carry);
  if (!copied) {
    drop_target();
    forget();
    return std::move(copied).take_error();
  }
  const TreeList& list = *copied;
  const std::uint64_t moved = dir_size(target);
  if (auto missing = missing_item(target, list, *carry); missing || moved < size) {
    g_log.warn("复制校验失败：期望 {} 实际 {}", size, moved);
    drop_target();
    forget();
    if (missing && moved >= size)
      return err(strfmt("复制结果与原目录不同（{}），已放弃本次迁移，原目录未改动", *missing));
    return err(strfmt("复制结果不完整（期望 {} 字节，实际 {} 字节），已放弃本次迁移，原目录未改动", size, moved));
  }
  record.size = moved;
  phases.items = &list;
  if (auto saved = phases.set(MovePhase::removing_source); !saved) {
    drop_target();
    forget();
    return err(strfmt("迁移记录写入失败，已放弃本次迁移，原目录未改动：{}", saved.error()));
  }
  step("copy verified");
  if (services.before_source_removal) services.before_source_removal();

  std::set<std::wstring> taken;
  if (auto failed = remove_listed(source, list, taken, *carry, cleaner::removal_within(judged))) {
    g_log.warn("删除源目录失败，开始回滚: {}", *failed);
    if (auto back = put_back(source, target, list, taken, *carry)) {
      return err(strfmt("删除原目录失败（可能被占用），放回原处也失败了。数据仍在 {}，请手动搬回。原因：{}；回滚：{}",
                        target_text, *failed, *back));
    }
    drop_target();
    forget();
    return err(strfmt("删除原目录失败（可能被占用），已回滚，数据没有丢失：{}", *failed));
  }

  // Only a warning when it cannot be written: "removing source" with the
  // source gone is finished the same way.
  if (auto saved = phases.set(MovePhase::linking); !saved) g_log.warn("迁移记录的阶段没能写入: {}", saved.error());
  step("source removed");
  if (auto linked = make_checked_link(*services.links, source, target); !linked) {
    g_log.warn("建联接失败，开始回滚: {}", linked.error());
    if (auto back = copy_back(target, source, list, *carry)) {
      return err(strfmt("创建目录联接失败，且回滚也失败。数据仍在 {}，请手动搬回。原因：{}；回滚：{}", target_text,
                        linked.error(), *back));
    }
    drop_target();
    forget();
    return err(strfmt("创建目录联接失败，数据已搬回原位：{}", linked.error()));
  }
  step("linked");
  if (auto saved = phases.settle(); !saved) g_log.warn("迁移已完成，但迁移记录的阶段没能写入: {}", saved.error());
  // Only now may the new record stand alone for its source: until here an
  // earlier one may be the only note of where that source's data lies.
  if (auto settled = records.supersede(record); !settled) {
    g_log.warn("迁移已完成，但旧的迁移记录没能替换: {}", settled.error());
  }
  g_log.info("迁移完成：{} -> {}", source_text, target_text);
  return MigrationResult{moved, target_text, true};
}

Result<RestoreMigrationResult> restore_migration(const std::string& id, const MoveServices& services) {
  using cleaner::JudgeOperation;
  auto lock = take_move_lock(services.data_dir);
  if (!lock) return err(std::string(k_busy));
  MigrationRecords records(services.data_dir);
  std::vector<MigrationRecord> all;
  // Reads the records and answers this one, or why it cannot be restored.
  auto read_record = [&]() -> Result<MigrationRecord> {
    auto loaded = records.load();
    if (!loaded) return err("迁移记录无法读取，未恢复：" + loaded.error());
    all = std::move(*loaded);
    auto found = std::find_if(all.begin(), all.end(), [&](const MigrationRecord& r) { return r.id == id; });
    if (found == all.end()) return err("找不到这条迁移记录，可能已被删除");
    return *found;
  };
  auto read = read_record();
  if (!read) return err(read.error());
  // One that died half-way is finished or undone first; only a record that
  // then stands behind its junction is restored.
  if (read->phase != MovePhase::done) {
    auto finished = finish_one(*read, services);
    g_log.info("{}", finished.text);
    if (!finished.linked) return err(finished.text);
    read = read_record();
    if (!read) return err(read.error());
  }
  MigrationRecord record = std::move(*read);
  // A record read back from disk names its paths as the page would: both
  // are judged as the move judged them before anything is touched.
  if (!cleaner::judge_path(record.source, JudgeOperation::move_source, services.places).passed() ||
      !cleaner::judge_path(record.target, JudgeOperation::move_target, services.places).passed()) {
    return err(strfmt("这条迁移记录指向受保护的位置，已拒绝恢复：{} -> {}", record.source, record.target));
  }
  const fs::path source(to_wide(record.source));
  const fs::path target(to_wide(record.target));

  if (!platform::final_path(source) && !is_junction(source)) {
    return err(strfmt("原路径 {} 已不存在，无法恢复。请检查该目录是否被手动删除。", record.source));
  }
  if (!is_junction(source)) {
    return err(strfmt("原路径 {} 现在不是目录联接，说明有人改动过。为保护数据，已停止恢复。", record.source));
  }
  if (!link_leads_to(*services.links, source, target)) {
    return err(strfmt("原路径 {} 的目录联接没有指向 {}，说明有人改动过。为保护数据，已停止恢复。", record.source,
                      record.target));
  }
  if (!platform::final_path(target)) {
    return err(strfmt("数据所在的 {} 找不到。可能是移动硬盘没插上，或文件夹被删了。", record.target));
  }
  if (auto has = platform::folder_has_entries(target); has && !*has) {
    return err(strfmt("{} 是空目录，没有可恢复的数据。请先确认那个文件夹是不是被手动清理过。", record.target));
  }
  if (auto inside = earlier_move_inside(record.target, all, record.id)) {
    return err(strfmt("{} 里有之前迁移过的 {}，搬回会切断那次迁移。请先恢复它再试。", record.target, *inside));
  }
  auto system_links = system_links_in(target, record.source, services.places.profiles, *services.links);
  if (auto links = links_inside(target, system_links); links.count > 0) {
    return err(strfmt("数据所在的 {} 中含有链接（目录联接或符号链接），无法安全搬回，已停止恢复：{}", record.target,
                      links_text(links)));
  }
  if (auto running = find_processes_below(record.target); !running.empty()) {
    return err(strfmt("{} 正在运行，文件被占用，没法搬回来。请先关闭它再试。", join(running, "、")));
  }
  // The junction's folder: the junction itself leads to the data.
  auto carry = carry_between(
      target, existing_part(source.parent_path()), services,
      [](const std::string& file_system, const Loss& loss) {
        return strfmt("原路径所在的文件系统（{}）无法保存{}，搬回会丢失，已停止恢复：{}", file_system, loss.what,
                      loss.where);
      },
      std::move(system_links));
  if (!carry) return std::move(carry).take_error();
  carry->flush = services.flush;
  // The copy goes into a folder of its own beside the old path; the
  // junction stays until that copy is whole, so whatever is written through
  // it meanwhile lands in the data and nothing but the copy is ever removed.
  const auto staging = staging_of(record.source, record.id);
  if (!staging) return err(strfmt("这条迁移记录的编号不对，已拒绝恢复：{}", record.id));
  if (!nothing_at(*staging)) {
    return err(strfmt("原路径旁边已经有 {}，为保护数据，已停止恢复。", text_of(*staging)));
  }
  const std::uint64_t size = dir_size(target);
  g_log.info("开始恢复 {} -> {}（{} 字节）", record.target, record.source, size);

  Phases phases(services, record);
  if (auto saved = phases.set(MovePhase::restoring); !saved) {
    return err("迁移记录写入失败，已停止恢复，什么都没有改动：" + saved.error());
  }
  auto step = [&](std::string_view name) {
    if (services.at_step) services.at_step(name, source);
  };
  step("restoring");
  auto settle = [&] {
    if (auto saved = phases.settle(); !saved) g_log.warn("迁移记录的阶段没能写回: {}", saved.error());
  };
  auto drop_staging = [&] { remove_made_tree(*staging, JudgeOperation::move_source, services.places); };
  std::optional<std::string> failure;
  TreeList list;
  // The staging folder is made here and its identity journaled, so that
  // only it is ever taken for the copy back.
  if (auto code = platform::create_new_folder(*staging)) {
    settle();
    return err(strfmt("无法创建 {}：{}", text_of(*staging), platform::os_error_text(code)));
  }
  phases.made = platform::identity_of(*staging);
  if (auto saved = phases.made ? phases.set(MovePhase::restoring) : Result<void>(err("读不出文件标识")); !saved) {
    drop_staging();
    settle();
    return err("迁移记录写入失败，已停止恢复，什么都没有改动：" + saved.error());
  }
  if (auto copied = copy_dir_tree(target, *staging, *carry); !copied) {
    failure = strfmt("恢复复制失败：{}", copied.error());
  } else {
    list = std::move(*copied);
    if (auto missing = missing_item(*staging, list, *carry)) {
      const std::uint64_t back = dir_size(*staging);
      failure = back >= size ? strfmt("恢复后与迁移走的数据不同（{}），已放弃本次恢复。", *missing)
                             : strfmt("恢复后体积不对：预期 {} 字节，实际 {} 字节，已放弃本次恢复。", size, back);
    } else if (!link_leads_to(*services.links, source, target)) {
      failure = strfmt("原路径 {} 的目录联接在恢复途中被改动过，已放弃本次恢复。", record.source);
    } else {
      phases.items = &list;
      if (auto saved = phases.set(MovePhase::restoring); !saved) failure = "迁移记录写入失败：" + saved.error();
    }
  }
  if (failure) {
    drop_staging();
    settle();
    return err(strfmt("{}\n目录联接没有动过，数据仍然完整保存在 {}", *failure, record.target));
  }
  if (auto removed = services.links->remove(source); !removed) {
    drop_staging();
    settle();
    return err("移除原路径的目录联接失败：" + removed.error());
  }
  step("link removed");
  if (auto renamed = platform::rename_to_new(*staging, source); !renamed) {
    if (auto relinked = make_checked_link(*services.links, source, target); !relinked) {
      // The record keeps its phase: the next start links it again.
      return err(strfmt(
          "把恢复的数据放到原路径失败（{}），而且重建联接也失败了（{}）。数据完整保存在 {}，请手动把它搬回原路径。",
          renamed.error(), relinked.error(), record.target));
    }
    drop_staging();
    settle();
    return err(strfmt("把恢复的数据放到原路径失败：{}\n已自动重建目录联接，数据仍然完整保存在 {}", renamed.error(),
                      record.target));
  }
  step("restored in place");
  const std::uint64_t restored = dir_size(source);
  if (services.before_source_removal) services.before_source_removal();

  // Only what was copied back goes, and only while it is as it was copied.
  RestoreMigrationResult result{restored, std::nullopt};
  if (auto left = remove_copied(record.target, list, services)) {
    result.cleanup_warning =
        strfmt("恢复已完成，但 {} 里的旧副本没删干净（{}），你可以稍后手动删除。", record.target, *left);
  }
  if (auto forgot = phases.forget(); !forgot) {
    g_log.warn("删除迁移记录失败（不影响恢复结果）: {}", forgot.error());
  }
  g_log.info("恢复完成：{} -> {}", record.target, record.source);
  return result;
}

std::vector<InterruptedMove> finish_interrupted_moves(const MoveServices& services) {
  std::vector<InterruptedMove> out;
  auto lock = take_move_lock(services.data_dir);
  if (!lock) {
    g_log.info("另一个窗口正在迁移或恢复文件夹，中断的迁移留给它处理");
    return out;
  }
  auto records = MigrationRecords(services.data_dir).load();
  if (!records) {
    g_log.warn("迁移记录无法读取，中断的迁移没有处理: {}", records.error());
    return out;
  }
  for (const auto& record : *records) {
    if (record.phase == MovePhase::done) continue;
    out.push_back(finish_one(record, services));
    g_log.warn("{}", out.back().text);
  }
  return out;
}

}  // namespace marsolin::migration
