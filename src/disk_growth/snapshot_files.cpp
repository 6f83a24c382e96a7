#include "disk_growth/snapshot_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/strfmt.h"
#include "core/utf8.h"
#include "disk_growth/keys.h"
#include "disk_growth/snapshot_json.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/text.h"

namespace marsolin::disk_growth {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) { return platform::to_utf8(path.native()); }

std::uint64_t magnitude(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

bool comes_before(const FileSizeChange& a, const FileSizeChange& b) {
  auto ma = magnitude(a.old_size, a.new_size), mb = magnitude(b.old_size, b.new_size);
  if (ma != mb) return ma > mb;
  return a.path < b.path;
}

std::string rebuilt_path(std::string_view parent, std::string_view name) {
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent).push_back('/');
  path.append(name);
  return path;
}

std::string read_failure(const fs::path& shard, std::string_view why) {
  return "读取文件级快照分片失败 " + text_of(shard) + ": " + std::string(why);
}

// Every non-blank line of a shard file, parsed, handed to `keep`; the first
// bad line fails the whole read.
template <class Keep>
Result<void> for_each_shard_line(const fs::path& shard, Keep keep) {
  std::FILE* file = ::_wfopen(platform::long_path_of(shard).c_str(), L"rb");
  if (!file) {
    int code = errno;
    return err(read_failure(shard, strfmt("{} (os error {})", std::strerror(code), code)));
  }
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};
  std::vector<char> buffer(std::size_t{1} << 16);
  std::string line;
  DiskFileShardEntry entry;
  auto finish_line = [&](std::string_view text) -> Result<void> {
    // What the quick reader takes is valid UTF-8 throughout.
    if (quick_read_shard_line(text, entry)) {
      keep(std::move(entry));
      return ok();
    }
    if (!is_valid_utf8(text)) return err(read_failure(shard, "stream did not contain valid UTF-8"));
    bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    if (blank) return ok();
    auto parsed = parse_shard_line(text);
    if (!parsed) return err("解析文件级快照分片失败 " + text_of(shard) + ": " + parsed.error());
    keep(std::move(*parsed));
    return ok();
  };
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    const char* at = buffer.data();
    const char* end = at + n;
    while (at < end) {
      const char* stop = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      if (!stop) {
        line.append(at, end);
        break;
      }
      Result<void> done = ok();
      if (line.empty()) {
        done = finish_line(std::string_view(at, static_cast<std::size_t>(stop - at)));
      } else {  // the line began in the previous block
        line.append(at, stop);
        done = finish_line(line);
        line.clear();
      }
      if (!done) return done;
      at = stop + 1;
    }
    if (n < buffer.size()) {
      if (std::ferror(file)) {
        int code = errno;
        return err(read_failure(shard, strfmt("{} (os error {})", std::strerror(code), code)));
      }
      break;
    }
  }
  if (!line.empty()) return finish_line(line);
  return ok();
}

struct SizeAt {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};
using FilesBelow = std::unordered_map<std::string, SizeAt>;

Result<FilesBelow> read_shard_below(const fs::path& shard, const std::string& prefix) {
  FilesBelow files;
  if (!platform::path_exists(shard)) return files;
  auto read = for_each_shard_line(shard, [&](DiskFileShardEntry&& e) {
    if (!e.parent.starts_with(prefix)) return;
    files[rebuilt_path(e.parent, e.name)] = {e.size, e.modified};
  });
  if (!read) return std::move(read).take_error();
  return files;
}

void offer_rest(ChangeList& list, FilesBelow& previous) {
  for (auto& [path, was] : previous) list.offer(path, was.size, 0, was.modified);
}

}  // namespace

std::string folder_key_of(std::string_view path) {
  std::string key = normalize_snapshot_path(path);
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

void ChangeList::offer(std::string path, std::uint64_t old_size, std::uint64_t new_size, std::int64_t modified) {
  if (old_size == new_size) return;
  ++total_;
  FileSizeChange change{std::move(path), old_size, new_size, modified};
  if (kept_.size() >= capacity_) {
    if (!comes_before(change, kept_.back())) return;
    kept_.pop_back();
  }
  kept_.insert(std::upper_bound(kept_.begin(), kept_.end(), change, comes_before), std::move(change));
}

bool has_file_shards(const fs::path& snapshot_file, const DiskSnapshot& snapshot) {
  return platform::path_exists(shard_folder_of(snapshot_file)) || !snapshot.file_entries.empty();
}

Result<std::vector<FileSnapshotEntry>> read_folder_files(const fs::path& snapshot_file, const DiskSnapshot& snapshot,
                                                         std::string_view folder) {
  std::string key = folder_key_of(folder);
  std::vector<FileSnapshotEntry> files;
  fs::path shards = shard_folder_of(snapshot_file);
  if (!platform::path_exists(shards)) {
    for (const auto& f : snapshot.file_entries) {
      auto parent = parent_key(f.path);
      if (parent && *parent == key) files.push_back(f);
    }
    return files;
  }
  fs::path shard = shards / shard_file_name(shard_of(key));
  if (!platform::path_exists(shard)) return files;
  auto read = for_each_shard_line(shard, [&](DiskFileShardEntry&& e) {
    if (e.parent == key) files.push_back({rebuilt_path(e.parent, e.name), e.size, e.modified});
  });
  if (!read) return std::move(read).take_error();
  return files;
}

Result<ChangedFiles> collect_changed_files(const fs::path& previous_file, const DiskSnapshot& previous,
                                           const fs::path& current_file, const DiskSnapshot& current,
                                           std::string_view folder, std::uint64_t limit) {
  std::string prefix = folder_key_of(folder) + "/";
  ChangeList list(static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX)));
  fs::path before_shards = shard_folder_of(previous_file);
  fs::path after_shards = shard_folder_of(current_file);
  if (platform::path_exists(before_shards) && platform::path_exists(after_shards)) {
    for (std::size_t n = 0; n < k_shard_count; ++n) {
      std::string name = shard_file_name(static_cast<std::uint8_t>(n));
      auto before = read_shard_below(before_shards / name, prefix);
      if (!before) return std::move(before).take_error();
      auto after = read_shard_below(after_shards / name, prefix);
      if (!after) return std::move(after).take_error();
      for (auto& [path, now] : *after) {
        std::uint64_t old_size = 0;
        if (auto it = before->find(path); it != before->end()) {
          old_size = it->second.size;
          before->erase(it);
        }
        list.offer(path, old_size, now.size, now.modified);
      }
      offer_rest(list, *before);
    }
  } else {
    FilesBelow before;
    for (const auto& f : previous.file_entries) {
      std::string key = normalize_snapshot_path(f.path);
      if (key.starts_with(prefix)) before[std::move(key)] = {f.size, f.modified};
    }
    for (const auto& f : current.file_entries) {
      std::string key = normalize_snapshot_path(f.path);
      if (!key.starts_with(prefix)) continue;
      std::uint64_t old_size = 0;
      if (auto it = before.find(key); it != before.end()) {
        old_size = it->second.size;
        before.erase(it);
      }
      list.offer(std::move(key), old_size, f.size, f.modified);
    }
    offer_rest(list, before);
  }
  ChangedFiles out;
  out.total = list.total();
  out.changes = std::move(list).take();
  return out;
}

}  // namespace marsolin::disk_growth
