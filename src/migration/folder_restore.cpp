// Moving a folder back from where a move put it.
#include "migration/move_steps.h"

namespace marsolin::migration {
namespace steps {

// The folder a restore copies into, beside the old path and named after the
// record; only an id this program makes ("<digits>-<digits>") names one.
std::optional<fs::path> staging_of(const std::string& source, const std::string& id) {
  if (!is_own_record_id(id)) return std::nullopt;
  std::wstring text = to_wide(source);
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  const fs::path at(text);
  if (!at.has_filename() || !at.has_parent_path() || at.parent_path() == at) return std::nullopt;
  return at.parent_path() / (at.filename().native() + L".marsolin-restore-" + to_wide(id));
}

// Removes from the moved copy only what came back, and only while it is as
// it was copied; anything else there stays, and the first such is named.
// It stops there unless `past_what_stays`: then everything else that is a
// copy still goes.
std::optional<std::string> remove_copied(const std::string& target_text, const TreeList& list,
                                         const MoveServices& services, bool past_what_stays) {
  const cleaner::ProtectedPlaces& places = services.places;
  platform::DirectoryLinks* links = services.links;
  auto judged = cleaner::judge_path(target_text, cleaner::JudgeOperation::remove, places);
  if (!judged.passed()) return *judged.refusal;
  std::unordered_map<std::wstring, const ListedItem*> by_name;
  for (const auto& item : list) by_name[item.relative] = &item;
  std::optional<std::string> left;
  // A folder's files go side by side (see below): what is shared is changed
  // one at a time.
  std::mutex one_at_a_time;
  auto stays = [&](std::string why) -> unsigned long {
    std::lock_guard guard(one_at_a_time);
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
  tasks::LoopHelpers helpers(k_copy_helpers);
  held.file_helpers = &helpers;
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
    if (!now || !still_as_read(*now, item)) {
      return stays(strfmt("{} 在复制之后被改动过", at));
    }
    if (auto code = platform::delete_held(e.handle)) return stays(strfmt("{}：{}", at, platform::os_error_text(code)));
    if (services.at_step) {
      std::lock_guard guard(one_at_a_time);
      services.at_step("copy file removed", fs::path(e.path));
    }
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

// What was written into the moved copy through the junction while a restore
// copied it back, once the junction is gone: anything new comes into the
// restored folder (never over anything there) and joins the list of what
// may go; a file changed since it was copied is only named, since the
// restored folder holds its older self.
LateWrites carry_in_late_writes(const fs::path& target, const fs::path& source, TreeList& list, const Carry& carry) {
  LateWrites out;
  std::unordered_map<std::wstring, std::size_t> by_name;
  for (std::size_t i = 0; i < list.size(); ++i) by_name[list[i].relative] = i;
  std::vector<ListedItem> added;
  // The restored folder and each folder in it reached, held open: what
  // comes in is written relative to them, never through a path again.
  std::unordered_map<std::wstring, HeldFolderRef> folders;
  std::vector<std::pair<HeldFolderRef, std::size_t>> made;
  if (auto top = hold_target(source)) {
    folders.emplace(std::wstring(), std::move(*top));
  } else {
    out.not_carried.push_back(top.error());
    return out;
  }
  auto folder_of = [&](std::wstring_view relative) -> HeldFolderRef {
    const fs::path parent = fs::path(std::wstring(relative)).parent_path();
    auto found = folders.find(parent.native());
    if (found != folders.end()) return found->second;
    // A listed folder, opened as it is first needed.
    auto up = parent.has_parent_path() ? folders.find(parent.parent_path().native()) : folders.find(std::wstring());
    if (up == folders.end()) return nullptr;
    auto opened = platform::folder_in(*up->second, parent.filename().native(), false);
    if (!opened) return nullptr;
    auto held = std::make_shared<const platform::HeldFolder>(std::move(*opened));
    folders.emplace(parent.native(), held);
    return held;
  };
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    const std::wstring relative(e.relative);
    if (auto it = by_name.find(relative); it != by_name.end()) {
      const ListedItem& item = list[it->second];
      if (!item.folder && !item.link && (e.is_dir() || e.size != item.size || e.last_write_time != item.write_time)) {
        out.changed.push_back(e.utf8_path());
      }
      return e.is_dir() && item.folder ? platform::WalkStep::enter : platform::WalkStep::skip;
    }
    if (is_partial_copy_name(e.name)) return platform::WalkStep::skip;
    ListedItem item{relative,
                    e.is_dir(),
                    e.is_dir() ? 0 : e.size,
                    e.last_write_time,
                    e.attributes & platform::k_kept_attributes,
                    e.creation_time,
                    {},
                    {},
                    {},
                    {}};
    std::optional<std::string> failed;
    const HeldFolderRef parent = e.is_link() ? nullptr : folder_of(relative);
    const std::wstring name(e.name);
    if (e.is_link()) {
      failed = "是链接";
    } else if (!parent) {
      failed = "所在的文件夹打不开";
    } else if (platform::name_in_folder_taken(*parent, name)) {
      failed = "原路径上已有同名的项目";
    } else if (e.is_dir()) {
      if (auto folder = platform::folder_in(*parent, name, true)) {
        auto held = std::make_shared<const platform::HeldFolder>(std::move(*folder));
        folders.emplace(relative, held);
        made.emplace_back(std::move(held), added.size());
      } else {
        failed = folder.error();
      }
    } else {
      failed = copy_whole_into(e.fs_path(), parent, name, item, carry);
    }
    if (failed) {
      out.not_carried.push_back(strfmt("{}（{}）", e.utf8_path(), *failed));
      return platform::WalkStep::skip;
    }
    added.push_back(std::move(item));
    return e.is_dir() ? platform::WalkStep::enter : platform::WalkStep::skip;
  };
  v.failure = [&](const platform::WalkFailure& f) {
    out.not_carried.push_back(problem_text(f));
    return platform::WalkStep::skip;
  };
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  (void)platform::walk(target, v, options);
  // Folders made here get their facts once all they hold is in, deepest first.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (auto given = give_facts_through(*it->first, added[it->second], carry)) out.not_carried.push_back(*given);
  }
  list.insert(list.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  return out;
}

// The restore's word on the moved copy: it may be deleted by hand only when
// it holds nothing the restored folder lacks.
std::optional<std::string> cleanup_text(const std::string& target, const LateWrites& late,
                                        const std::optional<std::string>& left) {
  if (!late.changed.empty() || !late.not_carried.empty()) {
    std::vector<std::string> named = late.changed;
    named.insert(named.end(), late.not_carried.begin(), late.not_carried.end());
    return strfmt(
        "恢复已完成，但恢复途中有程序往 {} "
        "里写了东西，下面这些只在那里有最新的版本，没有删：{}。请把它们搬回原路径后再删除 {}。",
        target, join(named, "；"), target);
  }
  if (left) return strfmt("恢复已完成，但 {} 里的旧副本没删干净（{}），你可以稍后手动删除。", target, *left);
  return std::nullopt;
}

}  // namespace steps

using namespace steps;

Result<RestoreMigrationResult> restore_migration(const std::string& id, const MoveServices& services) {
  using cleaner::JudgeOperation;
  auto lock = take_move_lock(services.data_dir);
  if (!lock) return err(std::string(k_busy));
  MigrationRecords records(services.data_dir, services.digests);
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
  // A record read back from disk names its paths as the page would: both
  // are judged as the move judged them, and asked the move's source rules
  // (a restore empties the one and fills the other), before anything is
  // touched.
  auto refusal = [&](const MigrationRecord& r) -> std::optional<std::string> {
    if (!cleaner::judge_path(r.source, JudgeOperation::move_source, services.places).passed() ||
        !cleaner::judge_path(r.target, JudgeOperation::move_target, services.places).passed()) {
      return strfmt("这条迁移记录指向受保护的位置，已拒绝恢复：{} -> {}", r.source, r.target);
    }
    const SourceRules rules = source_rules_of(services.places);
    if (auto refused = source_place_refusal(r.source, rules)) {
      return strfmt("这条迁移记录的原路径不能迁移（{}），已拒绝恢复：{}", *refused, r.source);
    }
    if (auto refused = source_place_refusal(r.target, rules)) {
      return strfmt("这条迁移记录的数据位置不能使用（{}），已拒绝恢复：{}", *refused, r.target);
    }
    return std::nullopt;
  };
  auto read = read_record();
  if (!read) return err(read.error());
  if (auto refused = refusal(*read)) return err(*refused);
  // One that died half-way is finished or undone first; only a record that
  // then stands behind its junction is restored.
  if (read->phase != MovePhase::done) {
    auto finished = finish_one(*read, services);
    g_log.info("{}", finished.text);
    if (!finished.linked) return err(finished.text);
    read = read_record();
    if (!read) return err(read.error());
    if (auto refused = refusal(*read)) return err(*refused);
  }
  MigrationRecord record = std::move(*read);
  // A settled record is trusted as a journal is: elevated, only while its
  // digest is kept where only administrators write. One from a version that
  // kept none reads the same as a planted one, so it is refused too, with
  // the ways left to the user.
  if (!records.settled_is_kept(record)) {
    return err(strfmt(
        "这条迁移记录没有本程序留下的校验（可能是旧版本写下的，也可能被改动过），以管理员身份运行时不会按它搬回，"
        "什么都没有改动。如果这次迁移确实是你做的，可以不以管理员身份打开本程序再点「搬回来」，"
        "或者手动删除目录联接 {} 后，把 {} 里的文件搬回原处。",
        record.source, record.target));
  }
  auto volume = take_volume_lock(fs::path(to_wide(record.source)));
  if (!volume) return err(std::string(k_busy));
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
  const LinksInside inside = links_inside(target, system_links);
  if (const auto& links = inside; links.count > 0) {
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
  const std::uint64_t size = inside.bytes;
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
  if (services.before_source_removal) services.before_source_removal();

  const LateWrites late = carry_in_late_writes(target, source, list, *carry);
  // Only what was copied back goes, and only while it is as it was copied;
  // anything else stays and the rest still goes.
  RestoreMigrationResult result{dir_size(source), std::nullopt};
  result.cleanup_warning = cleanup_text(record.target, late, remove_copied(record.target, list, services, true));
  if (auto forgot = phases.forget(); !forgot) {
    g_log.warn("删除迁移记录失败（不影响恢复结果）: {}", forgot.error());
  }
  g_log.info("恢复完成：{} -> {}", record.target, record.source);
  return result;
}

}  // namespace marsolin::migration
