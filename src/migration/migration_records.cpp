#include "migration/migration_records.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "cleaner/path_judge.h"
#include "cleaner/store_file.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/strfmt.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/key_security.h"
#include "platform/long_path.h"
#include "platform/text.h"

namespace marsolin::migration {
namespace {

const diag::Logger g_log("varnwick_lib::commands::migration_records");

std::int64_t unix_ms_now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ms.count() < 0 ? 0 : static_cast<std::int64_t>(ms.count());
}

Result<std::string> text_field(const Json& r, const char* key) {
  auto it = r.find(key);
  if (it == r.end() || !it->is_string()) return err(std::string("记录缺少文本字段 ") + key);
  return it->get<std::string>();
}

constexpr std::pair<MovePhase, std::string_view> k_phases[] = {{MovePhase::moving, "moving"},
                                                               {MovePhase::removing_source, "removing source"},
                                                               {MovePhase::linking, "linking"},
                                                               {MovePhase::restoring, "restoring"}};

// Records written before phases existed read as done.
Result<MovePhase> read_phase(const Json& r) {
  auto it = r.find("phase");
  if (it == r.end()) return MovePhase::done;
  if (!it->is_string()) return err("记录的 phase 不是文本");
  for (const auto& [phase, text] : k_phases) {
    if (it->get<std::string>() == text) return phase;
  }
  return err("记录的 phase 不认识：" + it->get<std::string>());
}

Result<MigrationRecord> read_record(const Json& r) {
  if (!r.is_object()) return err("记录不是对象");
  MigrationRecord out;
  for (auto [key, field] :
       {std::pair{"id", &out.id}, std::pair{"kind", &out.kind}, std::pair{"name", &out.name},
        std::pair{"source", &out.source}, std::pair{"target", &out.target}, std::pair{"status", &out.status}}) {
    auto t = text_field(r, key);
    if (!t) return std::move(t).take_error();
    *field = std::move(*t);
  }
  auto size = r.find("size");
  if (size == r.end() ||
      !(size->is_number_unsigned() || (size->is_number_integer() && size->get<std::int64_t>() >= 0))) {
    return err("记录的 size 不是非负整数");
  }
  out.size = size->get<std::uint64_t>();
  auto at = r.find("migrated_at");
  if (at == r.end() || !at->is_number_integer() ||
      (at->is_number_unsigned() &&
       at->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return err("记录的 migrated_at 不是整数");
  }
  out.migrated_at = at->get<std::int64_t>();
  auto phase = read_phase(r);
  if (!phase) return std::move(phase).take_error();
  out.phase = *phase;
  return out;
}

// Program folders moved by older builds were stored as "data".
void relabel(MigrationRecord& r) {
  if (r.kind != "data") return;
  std::string s = r.source;
  for (auto& c : s) {
    if (c == '/') c = '\\';
  }
  s = platform::lower_full(s);
  if (s.find("\\program files\\") != std::string::npos || s.find("\\program files (x86)\\") != std::string::npos) {
    r.kind = "app";
  }
}

// Takes out the records `pick` names, in their order, and answers them.
template <typename Pick>
std::vector<MigrationRecord> take_if(std::vector<MigrationRecord>& records, const Pick& pick) {
  std::vector<MigrationRecord> taken;
  std::erase_if(records, [&](const MigrationRecord& r) {
    if (!pick(r)) return false;
    taken.push_back(r);
    return true;
  });
  return taken;
}

}  // namespace

std::string_view phase_text(MovePhase phase) {
  for (const auto& [p, text] : k_phases) {
    if (p == phase) return text;
  }
  return "done";
}

Json record_json(const MigrationRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["kind"] = r.kind;
  j["name"] = r.name;
  j["source"] = r.source;
  j["target"] = r.target;
  j["size"] = r.size;
  j["migrated_at"] = r.migrated_at;
  j["status"] = r.status;
  if (r.phase != MovePhase::done) j["phase"] = std::string(phase_text(r.phase));
  return j;
}

Result<MigrationRecord> record_from_json(const Json& r) { return read_record(r); }

std::string settled_text(const MigrationRecord& record) {
  Json fields = Json::object();
  fields["id"] = record.id;
  fields["source"] = record.source;
  fields["target"] = record.target;
  Json settled = Json::object();
  settled["settled move"] = std::move(fields);
  return settled.dump();
}

std::string records_text(const std::vector<MigrationRecord>& records) {
  Json file = Json::object();
  file["schema_version"] = 1;
  file["records"] = Json::array();
  for (const auto& r : records) file["records"].push_back(record_json(r));
  return dump_pretty(file);
}

Result<std::vector<MigrationRecord>> parse_records(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return std::move(doc).take_error();
  if (!doc->is_object()) return err("迁移记录文件不是对象");
  if (auto v = doc->find("schema_version"); v != doc->end()) {
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return err("schema_version 不是 32 位非负整数");
    }
  }
  std::vector<MigrationRecord> out;
  auto list = doc->find("records");
  if (list == doc->end()) return out;
  if (!list->is_array()) return err("records 不是列表");
  for (const auto& r : *list) {
    auto rec = read_record(r);
    if (!rec) return std::move(rec).take_error();
    out.push_back(std::move(*rec));
  }
  return out;
}

std::filesystem::path MigrationRecords::file() const { return dir_ / platform::to_wide(std::string(k_records_file)); }

namespace {

const cleaner::StoreFormat<std::vector<MigrationRecord>> k_format{
    "迁移记录", [](std::string_view text) { return parse_records(text); }, records_text};

}  // namespace

Result<std::vector<MigrationRecord>> MigrationRecords::load() const {
  auto records = cleaner::load_store(file(), k_format);
  if (!records) return records;
  for (auto& r : *records) relabel(r);
  return records;
}

Result<void> MigrationRecords::save(const std::vector<MigrationRecord>& records) const {
  return cleaner::save_store(file(), k_format, records);
}

Result<void> MigrationRecords::change(const std::function<bool(std::vector<MigrationRecord>&)>& edit) const {
  auto held = cleaner::lock_store(file(), k_format.what);
  if (!held) return std::move(held).take_error();
  auto records = load();
  if (!records) return std::move(records).take_error();
  if (!edit(*records)) return ok();
  return save(*records);
}

Result<void> MigrationRecords::add(const MigrationRecord& record) const {
  return change([&](std::vector<MigrationRecord>& records) {
    records.push_back(record);
    return true;
  });
}

void MigrationRecords::drop_digests(const std::vector<MigrationRecord>& gone) const {
  if (!digests_) return;
  for (const auto& r : gone) {
    if (auto digest = platform::sha256_of_text(settled_text(r))) digests_->remove(*digest);
  }
}

bool MigrationRecords::settled_is_kept(const MigrationRecord& record) const {
  if (!digests_) return true;
  auto digest = platform::sha256_of_text(settled_text(record));
  return digest && digests_->has(*digest);
}

Result<void> MigrationRecords::supersede(const MigrationRecord& record) const {
  // An earlier record of the source is dropped only when its data cannot lie
  // elsewhere: its target is gone, or it is the new move's own target.
  // A target on a drive not to be seen now (a disk unplugged) is not gone.
  auto data_elsewhere = [&](const MigrationRecord& r) {
    if (platform::lower_full(r.target) == platform::lower_full(record.target)) return false;
    const std::filesystem::path target(platform::to_wide(r.target));
    if (platform::attributes_as_given(platform::long_path_of(target))) return true;
    DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return true;
    return !target.has_root_path() || !platform::attributes_of(target.root_path());
  };
  std::vector<MigrationRecord> dropped;
  auto changed = change([&](std::vector<MigrationRecord>& records) {
    dropped = take_if(records, [&](const MigrationRecord& r) {
      return r.source == record.source && r.id != record.id && !data_elsewhere(r);
    });
    return !dropped.empty();
  });
  if (changed) drop_digests(dropped);
  return changed;
}

Result<void> MigrationRecords::set_phase(const MigrationRecord& record) const {
  bool found = false;
  std::optional<std::string> unkept;
  auto changed = change([&](std::vector<MigrationRecord>& records) {
    auto it = std::find_if(records.begin(), records.end(), [&](const MigrationRecord& r) { return r.id == record.id; });
    if (it == records.end()) return false;
    found = true;
    it->phase = record.phase;
    it->size = record.size;
    // The digest first: a done record on disk without it would not be
    // trusted, while one left in its phase is still finished by its journal.
    if (digests_ && record.phase == MovePhase::done) {
      auto digest = platform::sha256_of_text(settled_text(*it));
      Result<void> kept = digest ? digests_->add(*digest) : Result<void>(err(digest.error()));
      if (!kept) {
        unkept = kept.error();
        return false;
      }
    }
    return true;
  });
  if (!changed) return changed;
  if (!found) return err("迁移记录不见了：" + record.id);
  if (unkept) return err("迁移记录的校验值没能保存：" + *unkept);
  return ok();
}

Result<void> MigrationRecords::remove(std::string_view id) const {
  std::vector<MigrationRecord> gone;
  auto changed = change([&](std::vector<MigrationRecord>& records) {
    gone = take_if(records, [&](const MigrationRecord& r) { return r.id == id; });
    return !gone.empty();
  });
  if (changed) drop_digests(gone);
  return changed;
}

Result<void> MigrationRecords::forget(std::string_view id,
                                      const std::function<bool(const MigrationRecord&)>& trusted) const {
  std::optional<std::string> unsettled;
  std::vector<MigrationRecord> gone;
  auto changed = change([&](std::vector<MigrationRecord>& records) {
    for (const auto& r : records) {
      if (r.id == id && r.phase != MovePhase::done && (!trusted || trusted(r))) {
        unsettled = r.source;
        return false;
      }
    }
    gone = take_if(records, [&](const MigrationRecord& r) { return r.id == id; });
    return !gone.empty();
  });
  if (unsettled) {
    return err(strfmt("{} 的迁移或恢复没有做完，这条记录是找回数据的依据，不能删除。请先恢复它。", *unsettled));
  }
  if (changed) drop_digests(gone);
  return changed;
}

Result<std::vector<MigrationRecord>> MigrationRecords::list_with_status() const {
  std::vector<MigrationRecord> listed;
  auto changed = change([&](std::vector<MigrationRecord>& records) {
    bool any = false;
    for (auto& r : records) {
      std::string now = platform::final_path(platform::to_wide(r.target)) ? "ok" : "broken";
      if (now == r.status) continue;
      r.status = now;
      any = true;
      if (now == "broken") g_log.info("迁移目标已失效: {} -> {}", r.source, r.target);
    }
    listed = records;
    return any;
  });
  // The states shown are those of the disk now, whether or not the file took them.
  if (!changed && listed.empty()) return std::move(changed).take_error();
  if (!changed) g_log.warn("保存迁移记录状态失败: {}", changed.error());
  return listed;
}

MigrationRecord new_migration_record(const std::optional<std::string>& kind, const std::string& source,
                                     const std::string& target, std::uint64_t size) {
  MigrationRecord r;
  r.id = std::to_string(unix_ms_now()) + "-" + std::to_string(::GetCurrentProcessId());
  r.kind = kind.value_or("data");
  std::filesystem::path p(platform::to_wide(source));
  std::wstring last;
  for (const auto& part : p) {
    if (!part.empty() && part.native() != L"\\" && part.native() != L"/") last = part.native();
  }
  // "C:\" has no folder name of its own; the whole path stands for it then.
  if (last.empty() || (last.size() == 2 && last[1] == L':')) {
    r.name = source;
  } else {
    r.name = platform::to_utf8(last);
  }
  r.source = source;
  r.target = target;
  r.size = size;
  r.migrated_at = unix_ms_now();
  r.status = "ok";
  return r;
}

}  // namespace marsolin::migration
