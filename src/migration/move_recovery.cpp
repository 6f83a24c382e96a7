// After a crash: finishing or undoing a move or restore a journal says was
// in progress.
#include "migration/move_steps.h"

namespace marsolin::migration {
namespace steps {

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
  auto here = platform::digest_of_file(at, k_data_digest);
  auto there = platform::digest_of_file(copy, k_data_digest);
  if (!here || !there || *here != *there) return strfmt("{} 和迁移走的副本内容不同", text_of(at));
  return std::nullopt;
}

// The first file the journal lists that is not at `root` as it was copied
// (by size and the digest of its data), in words that name it; none when all
// are. Only then may the other side of a move go.
std::optional<std::string> journal_differs(const fs::path& root, const MoveJournal& journal) {
  // Each file read as its item's digest was taken: a journal of an older
  // version is checked with SHA-256.
  std::vector<std::pair<fs::path, platform::DigestKind>> files;
  for (const auto& item : journal.items) {
    files.emplace_back(item.folder ? fs::path() : root / to_wide(item.path), item.digest.kind);
  }
  const auto digests = digests_side_by_side(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const JournalItem& item = journal.items[i];
    if (item.folder) {
      if (!platform::is_folder(root / to_wide(item.path)))
        return strfmt("{} 不再是文件夹", text_of(root / to_wide(item.path)));
      continue;
    }
    const fs::path& file = files[i].first;
    auto stat = platform::stat_entry(file);
    if (!stat || (stat->attributes & (platform::k_attr_directory | platform::k_attr_reparse_point)) ||
        stat->size != item.size || !*digests[i] || **digests[i] != item.digest) {
      return strfmt("{} 和复制时读到的内容不同", text_of(file));
    }
  }
  return std::nullopt;
}

// A record left in a phase by a move or restore that died: judged by what is
// on disk now, finished where the data is whole behind a junction or can be
// linked again, undone where the source is still there.
InterruptedMove finish_one(MigrationRecord record, const MoveServices& services) {
  using cleaner::JudgeOperation;
  MigrationRecords records(services.data_dir, services.digests);
  const Journals journals(services.data_dir, services.digests);
  InterruptedMove out{record.id, record.source, record.target, false, false, {}};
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
  // The journal first, as a move writes its phases.
  auto set_phase = [&](MovePhase phase) {
    record.phase = phase;
    auto saved = journals.write(MoveJournal{record, made, journal->items});
    if (saved) saved = records.set_phase(record);
    if (!saved) g_log.warn("迁移记录的阶段没能写入: {}", saved.error());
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
  if (auto refused = source_place_refusal(record.source, source_rules_of(services.places))) {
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
  const std::string what = record.phase == MovePhase::restoring ? strfmt("上次恢复 {} 未能完成", record.source)
                                                                : strfmt("上次迁移 {} 未能完成", record.source);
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
      if (auto differs = journal_differs(target, *journal)) {
        return leave(strfmt("{}，原目录已删掉，而 {}，没有建立联接，请检查后手动搬回", what, *differs));
      }
      // Only a warning when it cannot be written: "removing source" with the
      // source gone is finished the same way.
      set_phase(MovePhase::linking);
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
      // What comes back, and what goes afterwards, is the copy as it was
      // read while moving: nothing the journal does not list comes back.
      if (auto differs = journal_differs(target, *journal)) {
        return leave(strfmt("{}，原目录和 {} 里都还有数据，但 {}，两边都保留了，请确认后手动处理", what, record.target,
                            *differs));
      }
      std::unordered_map<std::string, const JournalItem*> journaled;
      for (const auto& j : journal->items) {
        if (!j.folder) journaled[j.path] = &j;
      }
      MoveJournal coming_back{record, made, {}};
      for (const auto& item : *list) {
        if (item.folder || item.link || !taken.contains(item.relative)) continue;
        auto listed = journaled.find(to_utf8(item.relative));
        if (listed == journaled.end()) {
          return leave(strfmt("{}，原目录和 {} 里都还有数据，但 {} 不在迁移日志里，两边都保留了，请确认后手动处理",
                              what, record.target, text_of(target / item.relative)));
        }
        coming_back.items.push_back(*listed->second);
      }
      if (auto back = put_back(source, target, *list, taken, *carry)) {
        return leave(strfmt("{}，数据仍在 {}，没能放回原目录：{}", what, record.target, *back));
      }
      // The copies put back are read again before the moved copy goes: one
      // that is not what the move read keeps the moved copy.
      if (auto differs = journal_differs(source, coming_back)) {
        return leave(strfmt("{}，放回原目录的 {}，{} 里的数据保留了，请确认后手动处理", what, *differs, record.target));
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
  // What is left where the restore copied to, named whenever it stays.
  auto staging_note = [&]() -> std::string {
    if (!staging || nothing_at(*staging)) return {};
    return strfmt("；{} 是这次搬回时复制的副本，请核对后再删除", text_of(*staging));
  };
  if (links_to_target) {
    drop_staging();
    return settle_linked(strfmt("{}，已撤销：目录联接仍指向 {}，数据完整", what, record.target));
  }
  if (nothing_at(source) && platform::is_folder(target)) {
    // Only a warning when it cannot be written: "removing source" with the
    // source gone is finished the same way.
    set_phase(MovePhase::linking);
    if (auto linked = make_checked_link(*services.links, source, target); !linked) {
      return leave(strfmt("{}，数据完整保存在 {}，但重建目录联接失败：{}{}", what, record.target, linked.error(),
                          staging_note()));
    }
    drop_staging();
    return settle_linked(strfmt("{}，已撤销：重新建好了指向 {} 的目录联接，数据完整", what, record.target));
  }
  if (!linked_here && made_here(source, made) && staging && nothing_at(*staging)) {
    // The copy back was in place: only the moved copy's cleanup was left.
    auto list = list_of(source, Carry{});
    if (!list) return leave(strfmt("{}，恢复已完成，但 {} 里的旧副本没删：{}", what, record.target, list.error()));
    std::string text = strfmt("{}，恢复已完成", what);
    if (auto dropped = drop_partials(source, services.places)) {
      return leave(strfmt("{}，恢复已完成，但 {} 里的旧副本没删：{}", what, record.target, *dropped));
    }
    // The old copy goes only while the restored one is as it was copied.
    if (auto differs = journal_differs(source, *journal)) {
      return forget(
          strfmt("{}，恢复已完成，但 {}，{} 里的旧副本保留了，请核对后再删除", what, *differs, record.target));
    }
    if (!nothing_at(target)) {
      Carry carry;
      carry.places = &services.places;
      carry.flush = services.flush;
      carry.at_step = services.at_step;
      const LateWrites late = carry_in_late_writes(target, source, *list, carry);
      if (auto warning = cleanup_text(record.target, late, remove_copied(record.target, *list, services, true))) {
        text += "。" + *warning;
      }
    }
    return forget(std::move(text));
  }
  return leave(untouched + staging_note());
}

}  // namespace steps

using namespace steps;

Result<void> forget_migration_record(const std::string& id, const fs::path& data_dir, platform::AdminDigests* digests) {
  const MigrationRecords records(data_dir, digests);
  auto loaded = records.load();
  if (!loaded) return std::move(loaded).take_error();
  const bool unsettled = std::any_of(loaded->begin(), loaded->end(), [&](const MigrationRecord& r) {
    return r.id == id && r.phase != MovePhase::done;
  });
  const std::optional<platform::FileLock> lock =
      unsettled ? take_move_lock(data_dir) : std::optional<platform::FileLock>();
  // Without the lock, a record in a phase may belong to a move or restore
  // running now (or one that went into a phase since it was read): it stays.
  const Journals journals(data_dir, digests);
  auto forgot = records.forget(id, [&](const MigrationRecord& r) { return !lock || journals.trusted(r).has_value(); });
  if (forgot) journals.untrust(id);
  return forgot;
}

bool moves_left_in_a_phase(const fs::path& data_dir) {
  auto left = MigrationRecords(data_dir).load();
  return !left ||
         std::any_of(left->begin(), left->end(), [](const MigrationRecord& r) { return r.phase != MovePhase::done; });
}

std::vector<InterruptedMove> finish_interrupted_moves(
    const MoveServices& services, const std::function<void(const InterruptedMove&, bool ended)>& progress) {
  std::vector<InterruptedMove> out;
  // Nothing left in a phase: the lock is not taken, so a move the user
  // starts at once never meets it.
  if (!moves_left_in_a_phase(services.data_dir)) return out;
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
    if (progress) progress(InterruptedMove{record.id, record.source, record.target, false, false, {}}, false);
    out.push_back(finish_one(record, services));
    g_log.warn("{}", out.back().text);
    if (progress) progress(out.back(), true);
  }
  return out;
}

}  // namespace marsolin::migration
