// The copy of a tree that carries each file's facts and digest, and what a
// copy can be compared with.
#include <atomic>
#include <functional>
#include <mutex>

#include "core/parallel.h"
#include "migration/move_steps.h"

namespace marsolin::migration {
namespace steps {

std::string text_of(const fs::path& p) { return to_utf8(platform::display_form(p.native())); }

std::string join(const std::vector<std::string>& names, std::string_view sep) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += sep;
    out += n;
  }
  return out;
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

// A copied file's own permissions (read from its source as its data was),
// given last: entries the user set may keep even this program from writing
// it afterwards. Read back through the same handle, so the tree's check
// need not open each file again.
std::optional<std::string> give_file_security(const fs::path& to, HANDLE written, const ListedItem& item,
                                              const Carry& carry) {
  if (!carry.security) return std::nullopt;
  if (auto given = platform::apply_explicit_security(written, item.security); !given) {
    return strfmt("无法保留 {} 的权限和所有者：{}", text_of(to), given.error());
  }
  auto now = platform::read_explicit_security(written);
  if (!now) return strfmt("无法读取 {} 的权限：{}", text_of(to), now.error());
  if (auto differ = platform::explicit_security_differs(item.security, *now)) {
    return strfmt("{} 的{}与原来不同", text_of(to), *differ);
  }
  return std::nullopt;
}

constexpr std::wstring_view k_partial = L".marsolin-part-";

std::string copy_failure_text(const std::string& name, unsigned long code) {
  if (code == ERROR_ACCESS_DENIED) {
    return strfmt("复制文件 {} 时被拒绝访问。可以试试关掉正在运行的程序，或用管理员身份重新打开本软件。", name);
  }
  return strfmt("复制文件 {} 失败（错误码 {}）：{}", name, code, platform::os_error_text(code));
}

}  // namespace steps

namespace {
using namespace steps;

// Files copied whole or not at all, several side by side, each into a
// folder held open (never one reached by path again): each one's data with
// its digest goes under a temporary name made in that folder, gets its
// streams and is flushed on a helper thread (flushes wait on the disk, and
// waits overlap); then, once all of them are, each is given its facts and
// takes its name through the handle that wrote it, side by side too, never
// over anything there (a name left pending by a holder included). A present
// name is thus always a whole file.
class FileBatch {
 public:
  FileBatch(const Carry& carry, TreeList& list, tasks::LoopHelpers* helpers)
      : carry_(carry), list_(list), helpers_(helpers) {}
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // `list[index]` is the file's item; it takes what `from` had when read.
  void add(fs::path from, HeldFolderRef into, std::wstring name, std::size_t index) {
    bytes_ += list_[index].size;
    pending_.push_back({std::move(from), std::move(into), std::move(name), {}, index, {}});
  }
  bool full() const { return pending_.size() >= k_files || bytes_ >= k_bytes; }

  // Whether the last `finish` failed on a name already taken.
  bool name_was_taken() const { return name_taken_; }

  std::optional<std::string> finish() {
    name_taken_ = false;
    side_by_side([this](Pending& p) { written(p); });
    // Names are taken only once every file of the batch is whole and flushed;
    // after a failure none is, and each temporary file goes through its own
    // handle. The first failure in the batch's order is the one told.
    auto first_failure = [this]() -> std::optional<std::string> {
      for (const auto& p : pending_) {
        if (p.failed) return p.failed;
      }
      return std::nullopt;
    };
    std::optional<std::string> failed = first_failure();
    if (!failed) {
      side_by_side([this](Pending& p) { p.failed = take_name(p); });
      failed = first_failure();
    }
    for (auto& p : pending_) p.file.drop();
    pending_.clear();
    bytes_ = 0;
    return failed;
  }
  // After a failure elsewhere: nothing pending takes its name.
  void drop() {
    for (auto& p : pending_) p.file.drop();
    pending_.clear();
    bytes_ = 0;
  }

 private:
  struct Pending {
    fs::path from;
    HeldFolderRef into;
    std::wstring name;
    platform::HeldNewFile file;
    std::size_t index;
    std::optional<std::string> failed;
  };
  static constexpr std::size_t k_files = 256;
  static constexpr std::uint64_t k_bytes = 256ull << 20;

  void side_by_side(const std::function<void(Pending&)>& step) {
    auto job = [&](std::size_t i) { step(pending_[i]); };
    if (helpers_ != nullptr) helpers_->parallel_for(pending_.size(), job);
    else tasks::parallel_for(pending_.size(), job, 1);
  }

  // Seams of the tests run one at a time, as they would in a copy of one file.
  void at_step(std::string_view step, const fs::path& path) {
    if (!carry_.at_step) return;
    std::lock_guard guard(seams_);
    carry_.at_step(step, path);
  }
  Result<void> flush(platform::HeldNewFile& file) {
    if (carry_.flush) {
      std::lock_guard guard(seams_);
      if (auto told = carry_.flush(fs::path(file.path())); !told) return told;
    }
    if (auto code = file.flush()) return err(platform::os_error_text(code));
    return ok();
  }

  // On a helper: the source's permissions, the data with its digest and
  // what the source was when read, the streams, the flush.
  void written(Pending& p) {
    ListedItem& item = list_[p.index];
    if (carry_.security) {
      auto security = platform::read_explicit_security(p.from);
      if (!security) {
        p.failed = strfmt("无法读取 {} 的权限：{}", text_of(p.from), security.error());
        return;
      }
      item.security = std::move(*security);
    }
    platform::ContentDigest digest{};
    platform::HeldStamp read;
    if (auto code = p.file.fill_from(p.from, *p.into, k_data_digest, digest, read, carry_.security)) {
      p.failed = copy_failure_text(to_utf8(p.from.filename().native()), code);
      return;
    }
    item.digest = platform::DataDigest{k_data_digest, digest};
    item.size = read.size;
    item.write_time = read.write_time;
    item.change_time = read.change_time;
    const fs::path part(p.file.path());
    at_step("file data copied", part);
    if (carry_.streams) {
      auto copied = platform::copy_named_streams_into(p.from, p.file.handle());
      if (!copied) {
        p.failed = strfmt("无法复制 {} 的数据流：{}", text_of(p.from), copied.error());
        return;
      }
      item.streams = std::move(*copied);
    }
    // On disk before any original goes; before its permissions, which may
    // keep even this program from writing it.
    if (auto flushed = flush(p.file); !flushed) {
      p.failed = strfmt("无法把 {} 写入磁盘：{}", text_of(part), flushed.error());
      return;
    }
    // The copy's own data, read back through the handle that wrote it,
    // before it takes a name: nothing goes until its copy is proven whole.
    if (auto code = p.file.read_back(k_data_digest, digest)) {
      p.failed = code == ERROR_CRC ? strfmt("文件 {} 的内容与复制时读到的不同", text_of(part))
                                   : strfmt("无法读回 {}：{}", text_of(part), platform::os_error_text(code));
    }
  }

  // On a helper, in order: attributes and times (a stream written moves
  // them), the name, then the file's own permissions, given last: entries
  // the user set may keep even this program from writing it afterwards.
  std::optional<std::string> take_name(Pending& p) {
    ListedItem& item = list_[p.index];
    const fs::path to = fs::path(p.into->path) / p.name;
    if (auto code = p.file.give_facts(facts_of(item))) {
      return strfmt("无法设置 {} 的属性和时间：{}", text_of(to), platform::os_error_text(code));
    }
    if (auto code = p.file.take_name(p.name)) {
      if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) name_taken_ = true;
      return strfmt("复制文件 {} 失败：{}", text_of(to), platform::os_error_text(code));
    }
    at_step("file copied", to);
    return give_file_security(to, p.file.handle(), item, carry_);
  }

  const Carry& carry_;
  TreeList& list_;
  tasks::LoopHelpers* helpers_;
  std::vector<Pending> pending_;
  std::uint64_t bytes_ = 0;
  std::atomic<bool> name_taken_ = false;
  std::mutex seams_;
};

}  // namespace

namespace steps {

bool still_as_read(const platform::HeldStamp& now, const ListedItem& item) {
  return now.size == item.size && now.write_time == item.write_time &&
         (item.change_time == 0 || now.change_time == item.change_time);
}

// The folder a copy writes into, opened once: made by path when missing
// (links in its parents followed, as the judge followed them), then opened
// without following a link at it and checked to be where it was named.
Result<HeldFolderRef> hold_target(const fs::path& to) {
  if (auto made = platform::make_dirs(to); !made)
    return err(strfmt("无法创建目标目录 {}：{}", text_of(to), made.error()));
  auto parent = platform::final_path(to.parent_path());
  if (!parent) return err(strfmt("无法打开目标目录 {}：{}", text_of(to), parent.error()));
  auto held = platform::open_held_folder(fs::path(*parent) / to.filename());
  if (!held) return err(held.error());
  return std::make_shared<const platform::HeldFolder>(std::move(*held));
}

std::optional<std::string> give_facts_through(const platform::HeldFolder& folder, const ListedItem& item,
                                              const Carry& carry) {
  if (auto code = platform::give_facts_held(folder.handle.get(), facts_of(item))) {
    return strfmt("无法设置 {} 的属性和时间：{}", to_utf8(folder.path), platform::os_error_text(code));
  }
  if (carry.security) return give_security(fs::path(folder.path), item);
  return std::nullopt;
}

std::vector<std::optional<Result<platform::DataDigest>>> digests_side_by_side(
    const std::vector<std::pair<fs::path, platform::DigestKind>>& files) {
  std::vector<std::optional<Result<platform::DataDigest>>> out(files.size());
  tasks::parallel_for(
      files.size(),
      [&](std::size_t i) {
        const auto& [path, kind] = files[i];
        if (!path.empty()) out[i] = platform::data_digest_of_file(path, kind);
      },
      k_copy_helpers);
  return out;
}

// One file copied whole or not at all into a held folder, as a batch copies it.
std::optional<std::string> copy_whole_into(const fs::path& from, const HeldFolderRef& into, std::wstring name,
                                           ListedItem& item, const Carry& carry, bool* name_taken) {
  TreeList one{std::move(item)};
  FileBatch batch(carry, one, nullptr);
  batch.add(from, into, std::move(name), 0);
  auto failed = batch.finish();
  if (name_taken) *name_taken = batch.name_was_taken();
  item = std::move(one.front());
  return failed;
}

// The first entry of a tree (the top one first) holding what a volume
// without named streams or without permissions would drop, as what is lost
// and where; or why the tree could not be looked at.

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

std::optional<std::string> streams_differ(const fs::path& at, const ListedItem& item) {
  auto streams = platform::read_named_streams(at);
  if (!streams) return strfmt("无法读取 {} 的数据流：{}", text_of(at), streams.error());
  if (*streams != item.streams) return strfmt("{} 的数据流与原来不同", text_of(at));
  return std::nullopt;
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
    if (auto differ = streams_differ(at, item)) return differ;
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
    // Nor may a folder kept from other users arrive where all of them read.
    if (!platform::all_users_may_read(*facts)) {
      if (!target->acls) return err(refusal(target->file_system, Loss{"不让其他用户读取的权限", text_of(from)}));
      locked = true;
    }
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

}  // namespace steps

using namespace steps;

bool is_partial_copy_name(std::wstring_view name) { return name.starts_with(k_partial); }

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
  auto target = hold_target(to);
  if (!target) return err(target.error());
  const fs::path into((*target)->path);
  if (carry.streams) {
    if (auto failed = carry_streams(from, into, top)) return err(*failed);
  }
  TreeList list;
  tasks::LoopHelpers helpers(k_copy_helpers);
  FileBatch batch(carry, list, &helpers);
  // open[d]: the copy of the folder at depth d being copied now, with its
  // item; each folder below is made fresh in its open parent, so a name
  // planted there (a link too) stops the copy instead of leading it away.
  std::vector<std::pair<HeldFolderRef, std::size_t>> open{{*target, 0}};
  // Copied folders left behind: their facts are given once the files in
  // them have their names, deepest first.
  std::vector<std::pair<HeldFolderRef, std::size_t>> done;
  auto close_to = [&](std::uint32_t depth) {
    while (open.size() > depth) {
      done.push_back(std::move(open.back()));
      open.pop_back();
    }
  };
  auto finish = [&]() -> std::optional<std::string> {
    if (auto failed = batch.finish()) return failed;
    for (const auto& [folder, index] : done) {
      if (auto failed = give_facts_through(*folder, list[index], carry)) return failed;
    }
    done.clear();
    return std::nullopt;
  };
  std::optional<std::string> failed;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    close_to(e.depth);
    const HeldFolderRef& parent = open.back().first;
    const std::wstring name(e.name);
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
        failed = make_system_link(carry, fs::path(parent->path) / name, *carried);
      }
      if (failed) return platform::WalkStep::stop;
      ListedItem item{std::wstring(e.relative), false, 0, 0, 0, 0, {}, {}, *carried, {}};
      list.push_back(std::move(item));
      return platform::WalkStep::skip;
    }
    const std::uint32_t kept = e.attributes & platform::k_kept_attributes;
    if (e.is_dir()) {
      auto made = platform::folder_in(*parent, name, true);
      if (!made) {
        failed = strfmt("无法创建目标目录 {}：{}", text_of(fs::path(parent->path) / name), made.error());
        return platform::WalkStep::stop;
      }
      auto folder = std::make_shared<const platform::HeldFolder>(std::move(*made));
      // A folder's times and permissions are given once all it holds is in (see above).
      ListedItem item{std::wstring(e.relative), true, 0, e.last_write_time, kept, e.creation_time, {}, {}, {}, {}};
      if (carry.streams) failed = carry_streams(e.fs_path(), fs::path(folder->path), item);
      if (carry.security && !failed) {
        if (auto security = platform::read_explicit_security(e.fs_path())) {
          item.security = std::move(*security);
        } else {
          failed = strfmt("无法读取 {} 的权限：{}", e.utf8_path(), security.error());
        }
      }
      if (failed) return platform::WalkStep::stop;
      list.push_back(std::move(item));
      open.emplace_back(std::move(folder), list.size() - 1);
      return platform::WalkStep::enter;
    }
    list.push_back({std::wstring(e.relative), false, e.size, e.last_write_time, kept, e.creation_time, {}, {}, {}, {}});
    batch.add(e.fs_path(), parent, name, list.size() - 1);
    if (batch.full()) failed = finish();
    return failed ? platform::WalkStep::stop : platform::WalkStep::skip;
  };
  v.failure = [&](const platform::WalkFailure& f) {
    failed = f.kind == platform::WalkFailureKind::open ? strfmt("无法读取源目录 {}：{}", text_of(f.path), f.text)
                                                       : strfmt("遍历 {} 时出错：{}", text_of(f.path), f.text);
    return platform::WalkStep::stop;
  };
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  auto walked = platform::walk(from, v, options);
  if (!failed && walked.root == platform::RootKind::directory) {
    close_to(1);
    failed = finish();
  } else {
    batch.drop();
  }
  if (failed) return err(*failed);
  if (walked.root != platform::RootKind::directory) return err(strfmt("无法读取源目录 {}：不是文件夹", text_of(from)));
  if (auto given = give_facts_through(**target, top, carry)) return err(*given);
  if (auto differ = item_differs(into, top, carry)) return err(*differ);
  return list;
}

std::optional<std::string> missing_item(const fs::path& root, const TreeList& list, const Carry& carry) {
  // One listing of the tree: kinds, sizes, attributes and times as its
  // folders hold them. Each copied file's data was read back through the
  // handle that wrote it before it took its name.
  struct Seen {
    bool folder = false;
    bool link = false;
    std::uint64_t size = 0;
    platform::KeptFacts facts;
  };
  std::unordered_map<std::wstring, Seen> seen;
  std::optional<std::string> unreadable;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    seen.emplace(std::wstring(e.relative),
                 Seen{e.is_dir(),
                      e.is_link(),
                      e.size,
                      {e.attributes & platform::k_kept_attributes, e.creation_time, e.last_write_time}});
    return platform::WalkStep::enter;
  };
  v.failure = [&](const platform::WalkFailure& f) {
    unreadable = problem_text(f);
    return platform::WalkStep::stop;
  };
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  auto walked = platform::walk(root, v, options);
  if (unreadable) return unreadable;
  if (walked.root != platform::RootKind::directory) return strfmt("缺少文件夹 {}", text_of(root));
  for (const ListedItem& item : list) {
    const fs::path at = root / item.relative;
    if (item.link) {
      if (!is_junction(at) || carry.links == nullptr || !is_same_system_link(at, *item.link, *carry.links)) {
        return strfmt("缺少链接 {}", text_of(at));
      }
      continue;
    }
    auto found = seen.find(item.relative);
    if (found == seen.end() || found->second.link || found->second.folder != item.folder) {
      return strfmt(item.folder ? "缺少文件夹 {}" : "缺少文件 {}", text_of(at));
    }
    if (!item.folder && found->second.size != item.size) return strfmt("文件 {} 的大小不对", text_of(at));
    if (auto differ = platform::kept_facts_differ(facts_of(item), found->second.facts, carry.keeping)) {
      return strfmt("{} 的{}与原来不同", text_of(at), *differ);
    }
    // A file's permissions were read back through the handle that gave
    // them; its facts are the listing's. A folder's were given by path.
    if (item.folder && (carry.streams || carry.security)) {
      if (auto differ = item_differs(at, item, carry)) return differ;
    } else if (!item.folder && carry.streams) {
      if (auto differ = streams_differ(at, item)) return differ;
    }
  }
  return std::nullopt;
}

}  // namespace marsolin::migration
