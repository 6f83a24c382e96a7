// Moving a folder to another drive behind a junction.
#include "migration/folder_move.h"

#include "migration/move_steps.h"

namespace marsolin::migration {
namespace steps {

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
  // A folder's files go side by side, so the visitor below runs on several
  // threads at once: what it shares is changed one at a time.
  tasks::LoopHelpers helpers(k_copy_helpers);
  held.file_helpers = &helpers;
  std::mutex one_at_a_time;
  std::size_t root_length = 0;
  platform::HeldVisitor remove;
  remove.entry = [&](const platform::HeldEntry& e) -> unsigned long {
    if (e.depth == 0) {
      root_length = e.path.size();
      return 0;
    }
    const std::wstring relative(e.path.substr(root_length + 1));
    const std::string at = to_utf8(e.path);
    std::optional<std::string> refused;
    auto it = by_name.find(relative);
    if (it == by_name.end()) {
      refused = strfmt("{} 是复制之后新出现的", at);
    } else if (it->second->link || e.link) {
      refused = strfmt("{} 在复制之后被改动过", at);
    } else if (it->second->folder != ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
      refused = strfmt("{} 在复制之后被改动过", at);
    } else if (!it->second->folder) {
      // Size, write and change time as the copy's own read found them: an
      // edit that put size and times back still moved the change time.
      auto now = platform::stamp_held(e.handle);
      if (!now || !still_as_read(*now, *it->second)) {
        refused = strfmt("{} 在复制之后被改动过", at);
      } else if (auto code = platform::delete_held(e.handle)) {
        refused = strfmt("{}：{}", at, platform::os_error_text(code));
      } else {
        std::lock_guard guard(one_at_a_time);
        taken.insert(relative);
        if (carry.at_step) carry.at_step("source file removed", fs::path(e.path));
      }
    }
    std::lock_guard guard(one_at_a_time);
    if (refused && !problem) problem = std::move(refused);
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

// A name beside `name` in the open folder that nothing holds: the moved
// copy of a file whose name a program took again meanwhile.
std::optional<std::wstring> free_name_beside(const platform::HeldFolder& folder, const std::wstring& name) {
  const fs::path as(name);
  const std::wstring stem = as.stem().native(), extension = as.extension().native();
  for (int n = 1; n < 100; ++n) {
    std::wstring candidate =
        stem + L"（迁移副本" + (n > 1 ? L" " + std::to_wstring(n) : std::wstring()) + L"）" + extension;
    if (!platform::name_in_folder_taken(folder, candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> put_back(const fs::path& source, const fs::path& target, const TreeList& list,
                                    const std::set<std::wstring>& taken, const Carry& carry,
                                    std::vector<std::string>* beside) {
  auto top = hold_target(source);
  if (!top) return top.error();
  std::vector<std::string> failures;
  // Every folder of the list held open as it is reached; a missing parent
  // (one that could not be opened) fails what lies in it.
  std::unordered_map<std::wstring, HeldFolderRef> folders{{std::wstring(), *top}};
  std::vector<std::pair<HeldFolderRef, const ListedItem*>> folder_facts;
  std::set<std::wstring> set_aside;
  for (const auto& item : list) {
    const fs::path relative(item.relative);
    const fs::path to = source / item.relative;
    auto parent = folders.find(relative.has_parent_path() ? relative.parent_path().native() : std::wstring());
    if (parent == folders.end()) {
      if (item.folder || taken.contains(item.relative))
        failures.push_back(strfmt("{}：所在的文件夹没能放回", text_of(to)));
      continue;
    }
    const std::wstring name = relative.filename().native();
    ListedItem again = item;
    if (item.link) {
      if (!taken.contains(item.relative)) continue;
      if (auto failed = make_system_link(carry, fs::path(parent->second->path) / name, *item.link))
        failures.push_back(*failed);
    } else if (item.folder) {
      auto opened = platform::folder_in(*parent->second, name, false);
      if (!opened) {
        failures.push_back(strfmt("{}：{}", text_of(to), opened.error()));
        continue;
      }
      auto folder = std::make_shared<const platform::HeldFolder>(std::move(*opened));
      if (carry.streams && taken.contains(item.relative)) {
        if (auto failed = carry_streams(target / item.relative, fs::path(folder->path), again)) {
          failures.push_back(*failed);
        }
      }
      folders.emplace(item.relative, folder);
      folder_facts.emplace_back(std::move(folder), &item);
    } else if (taken.contains(item.relative)) {
      bool name_taken = false;
      auto failed = copy_whole_into(target / item.relative, parent->second, name, again, carry, &name_taken);
      if (failed && name_taken) {
        // A program made its file again at once: what it made stays, and the
        // moved copy goes beside it, so nothing of either is lost.
        auto other = free_name_beside(*parent->second, name);
        failed = other ? copy_whole_into(target / item.relative, parent->second, *other, again, carry) : failed;
        if (!failed) {
          set_aside.insert(item.relative);
          if (beside) beside->push_back(text_of(fs::path(parent->second->path) / *other));
        }
      }
      if (!failed && item.digest && again.digest != item.digest) {
        failed = strfmt("{} 的内容与迁移时读到的不同", text_of(target / item.relative));
      }
      if (failed) failures.push_back(*failed);
    }
  }
  // Folders get their facts deepest first, once nothing more comes into them.
  for (auto it = folder_facts.rbegin(); it != folder_facts.rend(); ++it) {
    if (auto failed = give_facts_through(*it->first, *it->second, carry)) failures.push_back(*failed);
  }
  if (auto facts = platform::read_kept_facts(target); !facts) {
    failures.push_back(strfmt("无法读取 {} 的属性和时间：{}", text_of(target), facts.error()));
  } else if (auto code = platform::give_facts_held((*top)->handle.get(), *facts)) {
    failures.push_back(strfmt("无法设置 {} 的属性和时间：{}", text_of(source), platform::os_error_text(code)));
  }
  if (!failures.empty()) return join(failures, "；");
  // What was never taken may have changed meanwhile; what was taken must be
  // back whole (a name set aside holds another program's file).
  TreeList taken_items;
  for (const auto& item : list) {
    if (item.folder || (taken.contains(item.relative) && !set_aside.contains(item.relative)))
      taken_items.push_back(item);
  }
  return missing_item(source, taken_items, carry);
}

std::optional<std::string> copy_back(const fs::path& from, const fs::path& to, const TreeList& list,
                                     const Carry& carry) {
  if (platform::path_exists(to) && is_junction(to)) return strfmt("原路径 {} 上仍有联接", text_of(to));
  auto copied = copy_dir_tree(from, to, carry);
  if (!copied) return copied.error();
  return missing_item(to, list, carry);
}

// Copies of the program with other data directories share no records: a
// move or restore also holds its source's volume, waiting for one that
// runs there to end.
std::optional<platform::FileLock> take_volume_lock(const fs::path& source) {
  if (!source.has_root_path()) return std::nullopt;
  const fs::path lock = source.root_path() / L"folder moves";
  if (auto free = platform::lock_file(lock, std::chrono::milliseconds(0))) return std::move(*free);
  // A wait of minutes should show in the log, not look like a hang.
  g_log.info("同一磁盘上另一次迁移或恢复正在进行，等它结束：{}", text_of(source.root_path()));
  auto held = platform::lock_file(lock, std::chrono::minutes(30));
  if (!held) return std::nullopt;
  return std::move(*held);
}

}  // namespace steps

using namespace steps;

// An elevated and a plain copy share a data directory: a record in a phase
// is then either in hand or left by one that died.
std::optional<platform::FileLock> take_move_lock(const fs::path& data_dir) {
  auto held = platform::lock_file(data_dir / L"folder moves", std::chrono::milliseconds(0));
  if (!held) return std::nullopt;
  return std::move(*held);
}

Result<MigrationResult> migrate_directory(const std::string& source_text, const std::string& target_text,
                                          const std::optional<std::string>& kind, const MoveServices& services) {
  using cleaner::JudgeOperation;
  auto lock = take_move_lock(services.data_dir);
  if (!lock) return err(std::string(k_busy));
  auto judged = cleaner::judge_path(source_text, JudgeOperation::move_source, services.places);
  if (!judged.passed()) return err(strfmt("这是系统目录或磁盘根目录，不能整个迁移：{}", source_text));
  auto volume = take_volume_lock(fs::path(to_wide(judged.lexical.canonical)));
  if (!volume) return err(std::string(k_busy));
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
  MigrationRecords records(services.data_dir, services.digests);
  auto earlier = records.load();
  if (!earlier) return err("迁移记录无法读取，未迁移：" + earlier.error());
  if (auto inside = earlier_move_inside(judged.lexical.canonical, *earlier, "")) {
    return err(strfmt("这个目录里有之前迁移过的 {}，整个搬走会切断那次迁移。请先恢复它再试。", *inside));
  }
  // The copy carries only the system's own links; the removal would drop any
  // other: refuse first.
  auto system_links = system_links_in(source, judged.lexical.canonical, services.places.profiles, *services.links);
  const LinksInside inside = links_inside(source, system_links);
  if (const auto& links = inside; links.count > 0) {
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
  if (auto refused = source_place_refusal(judged.lexical.canonical, source_rules_of(services.places))) {
    return err(strfmt("{}：{}", *refused, source_text));
  }
  if (services.offered && !services.offered(source))
    return err(strfmt("迁移计划里没有这个目录，不能迁移：{}", source_text));
  const std::uint64_t size = inside.bytes;
  g_log.info("开始迁移 {} -> {}（{} 字节）", source_text, target_text, size);

  // The parents the move makes go again with a move that fails, while empty.
  const fs::path parent = target.parent_path();
  const fs::path had = existing_part(parent);
  auto drop_parents = [&] {
    for (fs::path at = parent; at != had && at.has_relative_path() && at.parent_path() != at; at = at.parent_path()) {
      if (!cleaner::judge_path(to_utf8(at.native()), JudgeOperation::move_target, services.places).passed()) break;
      if (!platform::remove_empty_folder(at)) break;
    }
  };
  // The move makes the target itself, so a rollback removes only its own
  // work; each folder relative to its opened parent, so a link swapped in
  // after the judge looked makes nothing where it leads.
  bool target_taken = false;
  if (auto made = platform::make_folders_held(target, true, &target_taken); !made) {
    drop_parents();
    if (target_taken) return err("目标位置已存在同名目录，请先确认后再操作");
    return err("创建目标目录失败：" + made.error());
  }
  auto drop_target = [&] {
    remove_made_tree(target, JudgeOperation::move_target, services.places);
    drop_parents();
  };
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
  std::uint64_t moved = 0;
  for (const auto& item : list) moved += item.size;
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
    std::vector<std::string> beside;
    if (auto back = put_back(source, target, list, taken, *carry, &beside)) {
      return err(strfmt("删除原目录失败（可能被占用），放回原处也失败了。数据仍在 {}，请手动搬回。原因：{}；回滚：{}",
                        target_text, *failed, *back));
    }
    drop_target();
    forget();
    if (!beside.empty()) {
      return err(
          strfmt("删除原目录失败（可能被占用），已回滚，数据没有丢失：{}。回滚时有程序在原处重新建了同名文件，"
                 "它们保持原样，迁移走的那一份放在旁边：{}",
                 *failed, join(beside, "、")));
    }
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

}  // namespace marsolin::migration
