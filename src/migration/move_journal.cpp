#include "migration/move_journal.h"

#include <algorithm>
#include <utility>

#include "cleaner/path_judge.h"
#include "cleaner/store_file.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/strfmt.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::migration {
namespace {

const diag::Logger g_log("varnwick_lib::commands::migration");

constexpr std::string_view k_folder = "migration_journals";

Result<std::uint64_t> unsigned_field(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_unsigned()) return err(strfmt("日志缺少数字字段 {}", key));
  return it->get<std::uint64_t>();
}

const cleaner::StoreFormat<MoveJournal> k_format{"迁移日志", parse_journal, journal_text};

// Each kind of a file's digest under its own name.
constexpr std::pair<platform::DigestKind, const char*> k_digest_fields[] = {
    {platform::DigestKind::sha256, "sha256"},
    {platform::DigestKind::blake3, "blake3"},
};

const char* digest_field(platform::DigestKind kind) {
  for (const auto& [k, name] : k_digest_fields) {
    if (k == kind) return name;
  }
  return "";
}

}  // namespace

bool is_own_record_id(std::string_view id) {
  auto digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 20 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto dash = id.find('-');
  return dash != std::string_view::npos && digits(id.substr(0, dash)) && digits(id.substr(dash + 1));
}

std::string journal_text(const MoveJournal& journal) {
  Json j = Json::object();
  j["record"] = record_json(journal.record);
  if (journal.made) {
    Json made = Json::object();
    made["volume"] = journal.made->volume;
    made["index"] = journal.made->index;
    j["made"] = std::move(made);
  }
  Json items = Json::array();
  for (const auto& item : journal.items) {
    Json i = Json::object();
    i["path"] = item.path;
    i["folder"] = item.folder;
    i["size"] = item.size;
    if (!item.folder) i[digest_field(item.digest.kind)] = platform::to_hex(item.digest.bytes);
    items.push_back(std::move(i));
  }
  j["items"] = std::move(items);
  return dump_pretty(j);
}

namespace {

// A path below the moved folder as a copy lists it: names joined by "\\",
// none of them empty, "." or "..", and nothing a drive, stream or root adds.
bool is_plain_relative(std::string_view path) {
  if (path.empty() || path.find_first_of(":/") != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cut = path.find('\\', start);
    const std::string_view name = path.substr(start, cut == std::string_view::npos ? path.npos : cut - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (cut == std::string_view::npos) return true;
    start = cut + 1;
  }
}

}  // namespace

Result<MoveJournal> parse_journal(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return std::move(doc).take_error();
  if (!doc->is_object()) return err("日志不是对象");
  MoveJournal out;
  auto record = doc->find("record");
  if (record == doc->end()) return err("日志缺少 record");
  auto r = record_from_json(*record);
  if (!r) return std::move(r).take_error();
  out.record = std::move(*r);
  if (auto made = doc->find("made"); made != doc->end()) {
    if (!made->is_object()) return err("日志的 made 不是对象");
    auto volume = unsigned_field(*made, "volume");
    auto index = unsigned_field(*made, "index");
    if (!volume || !index || *volume > 0xffffffffu) return err("日志的 made 不对");
    out.made = platform::FileIdentity{static_cast<std::uint32_t>(*volume), *index};
  }
  auto items = doc->find("items");
  if (items == doc->end() || !items->is_array()) return err("日志缺少 items");
  for (const auto& i : *items) {
    if (!i.is_object()) return err("日志的条目不是对象");
    auto path = i.find("path");
    auto folder = i.find("folder");
    auto size = unsigned_field(i, "size");
    if (path == i.end() || !path->is_string() || folder == i.end() || !folder->is_boolean() || !size) {
      return err("日志的条目不完整");
    }
    JournalItem item{path->get<std::string>(), folder->get<bool>(), *size, {}};
    if (!is_plain_relative(item.path)) return err("日志的条目路径不对");
    // A file has exactly one digest, named by its kind; a folder has none.
    std::optional<platform::DataDigest> digest;
    for (const auto& [kind, name] : k_digest_fields) {
      auto field = i.find(name);
      if (field == i.end()) continue;
      if (digest || item.folder || !field->is_string()) return err("日志的条目摘要不对");
      auto bytes = platform::digest_from_hex(field->get_ref<const std::string&>());
      if (!bytes) return err("日志的条目摘要不对");
      digest = platform::DataDigest{kind, *bytes};
    }
    if (!item.folder && !digest) return err("日志的条目缺少摘要");
    if (digest) item.digest = *digest;
    out.items.push_back(std::move(item));
  }
  return out;
}

std::filesystem::path Journals::file_of(std::string_view id) const {
  return dir_ / platform::to_wide(std::string(k_folder)) / platform::to_wide(std::string(id) + ".json");
}

namespace {

// Where a record's journal digests are kept: by the record, so each phase
// replaces the last and the record's end takes them.
std::string digests_name(std::string_view id) { return "journal " + std::string(id); }

}  // namespace

Result<void> Journals::write(const MoveJournal& journal) const {
  if (!is_own_record_id(journal.record.id)) return err("迁移记录的编号不对：" + journal.record.id);
  const auto file = file_of(journal.record.id);
  if (auto made = platform::make_dirs(file.parent_path()); !made) {
    return err(cleaner::store_failure("创建", "迁移日志", file.parent_path(), made.error()));
  }
  const std::string text = journal_text(journal);
  std::optional<std::string> digest;
  if (digests_) {
    // The new digest first, beside those kept for the record until now: a
    // journal on disk without it would not be trusted, and the one it
    // replaces stays trusted until it is replaced.
    auto d = platform::sha256_of_text(text);
    if (!d) return std::move(d).take_error();
    digest = std::move(*d);
    std::vector<std::string> kept{*digest};
    for (auto& before : digests_->under(digests_name(journal.record.id))) {
      if (before != *digest) kept.push_back(std::move(before));
    }
    if (auto put = digests_->set(digests_name(journal.record.id), kept); !put) return put;
  }
  // A journal file someone spoiled is replaced: the records file, not it,
  // is the user's way back.
  if (auto saved = cleaner::replace_store_text(file, text, "迁移日志", [](std::string_view) { return true; }); !saved) {
    return saved;
  }
  if (digest) {
    if (auto put = digests_->set(digests_name(journal.record.id), {*digest}); !put) {
      g_log.warn("迁移日志的旧校验没能去掉: {}", put.error());
    }
  }
  return ok();
}

Result<MoveJournal> Journals::trusted(const MigrationRecord& record) const {
  if (!is_own_record_id(record.id)) return err("记录的编号不是本程序写的");
  const auto file = file_of(record.id);
  auto text = cleaner::read_store_text(file, "迁移日志");
  if (!text) return err("迁移日志读不出来：" + text.error());
  if (!*text) return err("找不到本程序写下的迁移日志");
  if (digests_) {
    auto digest = platform::sha256_of_text(**text);
    const auto kept = digests_->under(digests_name(record.id));
    if (!digest || std::find(kept.begin(), kept.end(), *digest) == kept.end()) {
      return err("迁移日志不是本程序写下的（校验值对不上）");
    }
  }
  auto journal = parse_journal(**text);
  if (!journal) return err("迁移日志无法解析：" + journal.error());
  const MigrationRecord& j = journal->record;
  if (j.id != record.id || j.source != record.source || j.target != record.target) {
    return err("迁移日志和迁移记录对不上");
  }
  return journal;
}

void Journals::untrust(std::string_view id) const {
  if (digests_ && is_own_record_id(id)) digests_->clear(digests_name(id));
}

void Journals::remove(std::string_view id) const {
  if (!is_own_record_id(id)) return;
  // Its digests go with the record even when the file cannot: a journal
  // left behind is trusted no more.
  untrust(id);
  const auto file = file_of(id);
  auto judged = cleaner::judge_path(platform::to_utf8(file.native()), cleaner::JudgeOperation::remove, {});
  if (!judged.passed()) return;
  if (auto failed = platform::remove_tree(file, cleaner::removal_within(judged))) {
    g_log.warn("迁移日志没能删除: {}", failed->text);
  }
}

}  // namespace marsolin::migration
