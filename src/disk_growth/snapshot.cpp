#include "disk_growth/snapshot.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "cleaner/path_judge.h"
#include "core/json_fields.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/utf8.h"
#include "disk_growth/keys.h"
#include "disk_growth/snapshot_json.h"
#include "platform/case_fold.h"
#include "platform/drive_letter.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::disk_growth {
namespace {

namespace fs = std::filesystem;
const diag::Logger g_log("varnwick_lib::disk_growth::snapshot");

std::string text_of(const fs::path& path) { return platform::to_utf8(path.native()); }

// ---- strict reading ---------------------------------------------------------

Result<const Json*> field(const Json& obj, const char* name, bool required) {
  auto it = obj.find(name);
  if (it == obj.end()) {
    if (required) return err(strfmt("missing field `{}`", name));
    return static_cast<const Json*>(nullptr);
  }
  return &*it;
}

Result<std::int64_t> read_i64(const Json& obj, const char* name, bool required) {
  auto f = field(obj, name, required);
  if (!f) return std::move(f).take_error();
  if (!*f) return std::int64_t{0};
  const Json& v = **f;
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return err(strfmt("invalid value: {} out of range for i64 at `{}`", v.dump(), name));
    }
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return err(type_mismatch(v, "i64") + strfmt(" at `{}`", name));
}

Result<std::uint64_t> read_unsigned(const Json& obj, const char* name, std::uint64_t max, std::string_view kind) {
  auto f = field(obj, name, true);
  if (!f) return std::move(f).take_error();
  auto v = arg_unsigned(**f, max, kind);
  if (!v) return err(v.error() + strfmt(" at `{}`", name));
  return *v;
}

Result<std::string> read_text(const Json& obj, const char* name) {
  auto f = field(obj, name, true);
  if (!f) return std::move(f).take_error();
  auto v = arg_text(**f);
  if (!v) return err(v.error() + strfmt(" at `{}`", name));
  return *v;
}

Result<Json> read_object(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return doc;
  if (!doc->is_object()) return err(type_mismatch(*doc, "a map"));
  return doc;
}

Result<DiskSnapshotEntry> read_folder_entry(const Json& v) {
  if (!v.is_object()) return err(type_mismatch(v, "struct DiskSnapshotEntry"));
  DiskSnapshotEntry e;
  auto path = read_text(v, "path");
  if (!path) return std::move(path).take_error();
  auto size = read_unsigned(v, "size", UINT64_MAX, "u64");
  if (!size) return std::move(size).take_error();
  auto depth = read_unsigned(v, "depth", 255, "u8");
  if (!depth) return std::move(depth).take_error();
  auto modified = read_i64(v, "modified", false);
  if (!modified) return std::move(modified).take_error();
  return DiskSnapshotEntry{std::move(*path), *size, static_cast<std::uint8_t>(*depth), *modified};
}

Result<FileSnapshotEntry> read_file_entry(const Json& v) {
  if (!v.is_object()) return err(type_mismatch(v, "struct FileSnapshotEntry"));
  auto path = read_text(v, "path");
  if (!path) return std::move(path).take_error();
  auto size = read_unsigned(v, "size", UINT64_MAX, "u64");
  if (!size) return std::move(size).take_error();
  auto modified = read_i64(v, "modified", false);
  if (!modified) return std::move(modified).take_error();
  return FileSnapshotEntry{std::move(*path), *size, *modified};
}

template <class T>
Result<std::vector<T>> read_list(const Json& obj, const char* name, bool required, Result<T> (*each)(const Json&)) {
  auto f = field(obj, name, required);
  if (!f) return std::move(f).take_error();
  std::vector<T> out;
  if (!*f) return out;
  if (!(*f)->is_array()) return err(type_mismatch(**f, "a sequence") + strfmt(" at `{}`", name));
  out.reserve((*f)->size());
  for (const auto& item : **f) {
    auto v = each(item);
    if (!v) return std::move(v).take_error();
    out.push_back(std::move(*v));
  }
  return out;
}

// ---- writing shards ---------------------------------------------------------

std::string os_text(int code) { return strfmt("{} (os error {})", std::strerror(code), code); }

class ShardFile {
 public:
  ShardFile() = default;
  ShardFile(const ShardFile&) = delete;
  ShardFile& operator=(const ShardFile&) = delete;
  ~ShardFile() { close(); }
  Result<void> open(const fs::path& path) {
    file_ = ::_wfopen(platform::long_path_of(path).c_str(), L"wb");
    if (!file_) return err(os_text(errno));
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    return ok();
  }
  bool is_open() const { return file_ != nullptr; }
  Result<void> append(std::string_view line) {
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) return err(os_text(errno));
    return ok();
  }
  Result<void> finish() {
    bool flushed = std::fflush(file_) == 0;
    int code = errno;
    close();
    if (!flushed) return err(os_text(code));
    return ok();
  }
  void close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  std::FILE* file_ = nullptr;
  std::array<char, 8192> buffer_{};
};

// Saves and retention of one drive take turns; scans themselves do not.
std::mutex& drive_lock(const SnapshotLocation& where) {
  static std::mutex guard;
  static std::map<std::wstring, std::unique_ptr<std::mutex>> locks;
  std::wstring key =
      platform::lower_full(std::wstring_view(where.folder.native())) + L"|" + platform::to_wide(where.prefix);
  std::lock_guard<std::mutex> hold(guard);
  auto& lock = locks[key];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

// What every removal and rename of one save answers to: the judge's places,
// and the snapshot folder where the save found it. A name that leads
// anywhere else (the folder swapped for a link meanwhile) is left alone.
struct StoreGuard {
  cleaner::ProtectedPlaces places;
  std::string root;  // comparison form
  cleaner::CleanerServices services;
};

StoreGuard guard_of(const SnapshotLocation& where, const cleaner::CleanerServices& services) {
  return {cleaner::read_protected_places(services),
          platform::path_compare_form(cleaner::resolve_on_disk(text_of(where.folder))), services};
}

// The judgement of a name in the store, or why it is refused.
Result<cleaner::Judgement> judged_in_store(const fs::path& path, const StoreGuard& store, std::string_view act) {
  auto judged = cleaner::judge_path(text_of(path), cleaner::JudgeOperation::remove, store.places);
  if (!judged.passed()) return err(strfmt("拒绝{}受保护的位置: {}（{}）", act, text_of(path), *judged.refusal));
  const std::string at = platform::path_compare_form(judged.resolved);
  if (!platform::path_contains(store.root, at) || at == store.root) {
    return err(strfmt("拒绝{}快照目录以外的位置: {}（指向 {}）", act, text_of(path), judged.resolved));
  }
  return judged;
}

// Every removal of the store goes past the judge first, and through the
// held walk from where the judge found it.
std::optional<std::string> remove_judged(const fs::path& path, const StoreGuard& store) {
  auto judged = judged_in_store(path, store, "删除");
  if (!judged) return judged.error();
  if (auto failed = platform::remove_tree(judged->lexical.win32, cleaner::removal_within(*judged, store.services))) {
    return failed->text;
  }
  return std::nullopt;
}

// Renames within the snapshot folder: the name taken and the name given
// both pass the judge first.
std::optional<std::string> rename_judged(const fs::path& from, const fs::path& to, const StoreGuard& store) {
  for (const fs::path& path : {from, to}) {
    if (auto judged = judged_in_store(path, store, "移动"); !judged) return judged.error();
  }
  if (auto renamed = platform::rename_to_new(from, to); !renamed) return renamed.error();
  return std::nullopt;
}

bool name_is_unicode(std::wstring_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    wchar_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

platform::Instant read_clock(const SnapshotClock& clock) { return clock ? clock() : platform::now_instant(); }

DiskSnapshot build_at(const DriveSizeScan& scan, const platform::Instant& at) {
  DiskSnapshot s;
  s.timestamp = at.unix_ms;
  s.date = platform::format_datetime(at.local);
  s.total_size = scan.total_size;
  s.total_files_scanned = scan.total_files;
  s.root_path = scan.root_path;
  s.entries.reserve(scan.folders.size());
  for (const auto& f : scan.folders)
    s.entries.push_back({normalize_snapshot_path(f.path), f.size, f.depth, f.modified});
  return s;
}

// The shard lines of every file, in the order of the list.
Result<void> write_shards(const fs::path& shard_folder, const DriveSizeScan& scan, const FileList& files,
                          const SnapshotStoreServices& services) {
  std::vector<ShardFile> shards(k_shard_count);  // 2 MiB of buffers: not on the stack
  // The parent key and shard of each folder, worked out once.
  struct Place {
    std::optional<std::string> parent;
    std::uint8_t shard = 0;
  };
  std::unordered_map<std::uint64_t, Place> places;
  std::string line;
  std::uint64_t written = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& row = files[i];
    const std::uint64_t folder = row.parent;
    auto known = places.find(folder);
    if (known == places.end()) {
      Place place;
      place.parent = parent_key(file_key(scan.folder_map, files, row));
      if (place.parent) place.shard = shard_of(*place.parent);
      known = places.emplace(folder, std::move(place)).first;
    }
    const Place& place = known->second;
    if (!place.parent) continue;
    ShardFile& shard = shards[place.shard];
    if (!shard.is_open()) {
      fs::path path = shard_folder / shard_file_name(place.shard);
      if (auto opened = shard.open(path); !opened) {
        return err("创建文件级快照分片失败 " + text_of(path) + ": " + opened.error());
      }
    }
    line.clear();
    if (!append_shard_line(line, *place.parent, files.name(row), row.size, row.modified)) {
      try {  // not UTF-8: the document's dump words the refusal
        line = Json(DiskFileShardEntry{*place.parent, std::string(files.name(row)), row.size, row.modified}).dump();
      } catch (const std::exception& e) {
        return err(std::string("写入文件级快照分片失败: ") + e.what());
      }
    }
    line.push_back('\n');
    if (auto appended = shard.append(line); !appended) return err("写入文件级快照分片失败: " + appended.error());
    ++written;
    if (services.after_line) services.after_line(written);
  }
  for (auto& shard : shards) {
    if (!shard.is_open()) continue;
    if (auto flushed = shard.finish(); !flushed) return err("刷新文件级快照分片失败: " + flushed.error());
  }
  return ok();
}

std::atomic<std::uint64_t> g_saves{0};

struct CountedSave {
  CountedSave() { ++g_saves; }
  ~CountedSave() { ++g_saves; }
  CountedSave(const CountedSave&) = delete;
  CountedSave& operator=(const CountedSave&) = delete;
};

void remove_old_snapshots(const std::vector<fs::path>& listed, const fs::path& kept, const StoreGuard& store) {
  std::size_t others_kept = 0;
  for (const auto& path : listed) {
    if (path.filename() == kept.filename()) continue;
    // The new one always stays; of the others only the newest two.
    if (others_kept < k_kept_snapshots - 1) {
      ++others_kept;
      continue;
    }
    if (auto failed = remove_judged(path, store)) {
      g_log.warn("删除旧全盘快照失败 {}: {}", text_of(path), *failed);
      continue;
    }
    fs::path shards = shard_folder_of(path);
    if (!platform::path_exists(shards)) continue;
    if (auto failed = remove_judged(shards, store)) {
      g_log.warn("删除旧全盘文件分片失败 {}: {}", text_of(path), *failed);
    }
  }
}

}  // namespace

void to_json(Json& j, const DiskSnapshotEntry& e) {
  j = Json{{"path", e.path}, {"size", e.size}, {"depth", e.depth}, {"modified", e.modified}};
}

void to_json(Json& j, const FileSnapshotEntry& e) {
  j = Json{{"path", e.path}, {"size", e.size}, {"modified", e.modified}};
}

void to_json(Json& j, const DiskSnapshot& s) {
  j = Json{{"timestamp", s.timestamp},       {"date", s.date},
           {"total_size", s.total_size},     {"total_files_scanned", s.total_files_scanned},
           {"root_path", s.root_path},       {"entries", s.entries},
           {"file_entries", s.file_entries}, {"version", s.version}};
}

void to_json(Json& j, const DiskFileShardEntry& e) {
  j = Json{{"parent", e.parent}, {"name", e.name}, {"size", e.size}, {"modified", e.modified}};
}

namespace {

// What the quick reader refused, or a form it leaves alone: the document decides.
Result<DiskSnapshot> parse_snapshot_document(std::string_view text) {
  auto doc = read_object(text);
  if (!doc) return std::move(doc).take_error();
  const Json& o = *doc;
  DiskSnapshot s;
  auto timestamp = read_i64(o, "timestamp", true);
  if (!timestamp) return std::move(timestamp).take_error();
  auto date = read_text(o, "date");
  if (!date) return std::move(date).take_error();
  auto total = read_unsigned(o, "total_size", UINT64_MAX, "u64");
  if (!total) return std::move(total).take_error();
  auto files = read_unsigned(o, "total_files_scanned", UINT64_MAX, "u64");
  if (!files) return std::move(files).take_error();
  auto root = read_text(o, "root_path");
  if (!root) return std::move(root).take_error();
  auto entries = read_list<DiskSnapshotEntry>(o, "entries", true, read_folder_entry);
  if (!entries) return std::move(entries).take_error();
  auto file_entries = read_list<FileSnapshotEntry>(o, "file_entries", false, read_file_entry);
  if (!file_entries) return std::move(file_entries).take_error();
  auto version = read_unsigned(o, "version", 255, "u8");
  if (!version) return std::move(version).take_error();
  s.timestamp = *timestamp;
  s.date = std::move(*date);
  s.total_size = *total;
  s.total_files_scanned = *files;
  s.root_path = std::move(*root);
  s.entries = std::move(*entries);
  s.file_entries = std::move(*file_entries);
  s.version = static_cast<std::uint8_t>(*version);
  return s;
}

}  // namespace

Result<DiskSnapshot> parse_disk_snapshot(std::string_view text) {
  if (DiskSnapshot quick; quick_read_disk_snapshot(text, quick)) return quick;
  return parse_snapshot_document(text);
}

Result<DiskFileShardEntry> parse_shard_line(std::string_view text) {
  if (DiskFileShardEntry quick; quick_read_shard_line(text, quick)) return quick;
  auto doc = read_object(text);
  if (!doc) return std::move(doc).take_error();
  auto parent = read_text(*doc, "parent");
  if (!parent) return std::move(parent).take_error();
  auto name = read_text(*doc, "name");
  if (!name) return std::move(name).take_error();
  auto size = read_unsigned(*doc, "size", UINT64_MAX, "u64");
  if (!size) return std::move(size).take_error();
  auto modified = read_i64(*doc, "modified", false);
  if (!modified) return std::move(modified).take_error();
  return DiskFileShardEntry{std::move(*parent), std::move(*name), *size, *modified};
}

fs::path shard_folder_of(const fs::path& record) {
  fs::path folder = record;
  folder.replace_extension(L"files");
  return folder;
}

std::string shard_file_name(std::uint8_t shard) {
  char name[16];
  std::snprintf(name, sizeof name, "%03u.jsonl", static_cast<unsigned>(shard));
  return name;
}

Result<SnapshotLocation> snapshot_dir(const fs::path& data_dir, std::string_view drive) {
  fs::path folder = data_dir / k_snapshot_folder_name;
  if (auto made = platform::make_dirs(folder); !made) return err("创建全盘快照目录失败: " + made.error());
  auto letter = platform::drive_letter_in(drive);
  if (!letter) return err("无效的磁盘盘符，无法创建全盘快照");
  char lower = static_cast<char>(*letter - 'A' + 'a');
  std::string prefix = lower == 'c' ? "disk_growth_" : std::string(1, lower) + "_disk_growth_";
  return SnapshotLocation{std::move(folder), std::move(prefix)};
}

DiskSnapshot build_snapshot(const DriveSizeScan& scan, const SnapshotClock& clock) {
  return build_at(scan, read_clock(clock));
}

Result<fs::path> save_snapshot(const SnapshotLocation& where, const DriveSizeScan& scan, FileList files,
                               const SnapshotStoreServices& services) {
  platform::Instant at = read_clock(services.clock);
  DiskSnapshot record = build_at(scan, at);
  fs::path path = where.folder / platform::to_wide(where.prefix + platform::format_file_stamp(at.local) + ".json");
  std::string bytes;
  if (!append_disk_snapshot(bytes, record)) {
    try {  // not UTF-8: the document's dump words the refusal
      bytes = Json(record).dump();
    } catch (const std::exception& e) {
      return err(std::string("序列化全盘快照失败: ") + e.what());
    }
  }

  std::lock_guard<std::mutex> hold(drive_lock(where));
  CountedSave counted;
  const StoreGuard store = guard_of(where, services.cleaner);
  fs::path shard_folder = shard_folder_of(path);
  // The shards are written under a name of their own: a folder already at
  // the final name may belong to a listed snapshot of the same second, and it
  // stays that snapshot's, only moved aside, until the new record replaces it.
  fs::path staged = shard_folder;
  staged.replace_extension(L"files-new");
  fs::path aside = shard_folder;
  aside.replace_extension(L"files-old");
  for (const fs::path& stale : {staged, aside}) {  // left by a save that was ended midway
    if (!platform::path_exists(stale)) continue;
    if (auto failed = remove_judged(stale, store)) {
      return err("清理旧文件级快照分片失败 " + text_of(stale) + ": " + *failed);
    }
  }
  // A listed snapshot of this second keeps its record's bytes here, so a save
  // that fails once the new record replaced it can put it back whole.
  std::optional<std::string> earlier_record;
  if (platform::is_plain_file(path)) {
    auto earlier = platform::read_file(path);
    if (!earlier) return err("读取全盘快照失败 " + text_of(path) + ": " + earlier.error());
    earlier_record = std::move(*earlier);
  }
  if (auto made = platform::make_dirs(staged); !made) {
    return err("创建文件级快照分片目录失败 " + text_of(staged) + ": " + made.error());
  }
  Result<void> written = write_shards(staged, scan, files, services);
  files = {};
  bool moved_aside = false;
  if (written && platform::path_exists(shard_folder)) {
    if (auto failed = rename_judged(shard_folder, aside, store)) {
      written = err("清理旧文件级快照分片失败 " + text_of(shard_folder) + ": " + *failed);
    } else {
      moved_aside = true;
    }
  }
  // With no earlier snapshot of this second the shards take their name
  // before the record appears, so the record is never listed without them.
  if (written && !moved_aside) {
    if (auto failed = rename_judged(staged, shard_folder, store)) {
      written = err("创建文件级快照分片目录失败 " + text_of(shard_folder) + ": " + *failed);
    } else {
      staged = shard_folder;
    }
  }
  if (written) {
    if (auto saved = platform::write_file_atomic(path, bytes); !saved)
      written = err("写入全盘快照失败: " + saved.error());
  }
  if (!written) {
    (void)remove_judged(staged, store);
    if (moved_aside) (void)rename_judged(aside, shard_folder, store);  // the earlier snapshot whole again
    return std::move(written).take_error();
  }
  if (moved_aside) {
    if (auto failed = rename_judged(staged, shard_folder, store)) {
      // The snapshot listed before this save is listed after it, whole: its
      // record's bytes and its shards go back; a record without its shards is
      // never left listed.
      std::string why = "创建文件级快照分片目录失败 " + text_of(shard_folder) + ": " + *failed;
      (void)remove_judged(staged, store);
      Result<void> back = ok();
      if (earlier_record) {
        back = platform::write_file_atomic(path, *earlier_record);
      } else if (auto removed = remove_judged(path, store)) {
        back = err(*removed);
      }
      if (back) {
        if (auto renamed = rename_judged(aside, shard_folder, store)) back = err(*renamed);
      }
      if (!back) why += "；先前的快照留在 " + text_of(aside) + ": " + back.error();
      return err(std::move(why));
    }
    if (auto failed = remove_judged(aside, store)) {
      g_log.warn("删除旧全盘文件分片失败 {}: {}", text_of(path), *failed);
    }
  }

  auto listed = list_snapshots(where);
  if (!listed) return std::move(listed).take_error();
  remove_old_snapshots(*listed, path, store);
  return path;
}

std::uint64_t snapshot_saves() { return g_saves.load(); }

Result<std::vector<fs::path>> list_snapshots(const SnapshotLocation& where) {
  std::vector<std::pair<std::string, fs::path>> kept;
  auto listed = platform::list_folder(where.folder, [&](const platform::WalkEntry& e) {
    if (!name_is_unicode(e.name)) return platform::WalkStep::skip;
    std::string name = platform::to_utf8(e.name);
    if (name.size() >= where.prefix.size() + 5 && name.compare(0, where.prefix.size(), where.prefix) == 0 &&
        name.compare(name.size() - 5, 5, ".json") == 0) {
      kept.emplace_back(std::move(name), e.fs_path());
    }
    return platform::WalkStep::skip;
  });
  if (!listed.ok()) {
    std::string why = listed.failure ? listed.failure->text : "unknown error";
    return err("读取全盘快照目录失败: " + why);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> out;
  out.reserve(kept.size());
  for (auto& [name, path] : kept) out.push_back(std::move(path));
  return out;
}

Result<std::optional<DiskSnapshot>> read_snapshot_file(const fs::path& path) {
  if (!platform::path_exists(path)) return std::optional<DiskSnapshot>{};
  auto text = platform::read_file(path);
  if (!text) return err("读取全盘快照失败 " + text_of(path) + ": " + text.error());
  // What the quick reader takes is valid UTF-8 throughout.
  if (DiskSnapshot quick; quick_read_disk_snapshot(*text, quick)) return std::optional<DiskSnapshot>(std::move(quick));
  if (!is_valid_utf8(*text)) return err("读取全盘快照失败 " + text_of(path) + ": stream did not contain valid UTF-8");
  auto parsed = parse_snapshot_document(*text);
  if (!parsed) return err("解析全盘快照失败 " + text_of(path) + ": " + parsed.error());
  return std::optional<DiskSnapshot>(std::move(*parsed));
}

Result<std::optional<DiskSnapshot>> load_latest_snapshot(const SnapshotLocation& where) {
  auto listed = list_snapshots(where);
  if (!listed) return std::move(listed).take_error();
  if (listed->empty()) return std::optional<DiskSnapshot>{};
  return read_snapshot_file(listed->front());
}

Result<std::optional<SnapshotPair>> load_latest_two_snapshots(const SnapshotLocation& where) {
  auto listed = list_snapshots(where);
  if (!listed) return std::move(listed).take_error();
  if (listed->size() < 2) return std::optional<SnapshotPair>{};
  auto current = read_snapshot_file((*listed)[0]);
  if (!current) return std::move(current).take_error();
  auto previous = read_snapshot_file((*listed)[1]);
  if (!previous) return std::move(previous).take_error();
  if (!*current || !*previous) return std::optional<SnapshotPair>{};
  return std::optional<SnapshotPair>(
      SnapshotPair{std::move(**previous), (*listed)[1], std::move(**current), (*listed)[0]});
}

}  // namespace marsolin::disk_growth
