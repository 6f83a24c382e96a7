#include "platform/walk.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/sync.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/long_path.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

constexpr std::wstring_view k_system_volume_information = L"System Volume Information";

std::uint64_t ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool is_dot_name(const wchar_t* n) { return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)); }

bool same_ascii_nocase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return true;
}

// The fields of one listed entry that outlive the find data (for `leave`).
struct EntryFacts {
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;
  std::uint64_t size = 0;
  std::uint64_t creation_time = 0, last_write_time = 0, last_access_time = 0;
};

EntryFacts facts_of(const WIN32_FIND_DATAW& d) {
  EntryFacts f;
  f.attributes = d.dwFileAttributes;
  f.reparse_tag = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d.dwReserved0 : 0;
  f.size = (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  f.creation_time = ticks(d.ftCreationTime);
  f.last_write_time = ticks(d.ftLastWriteTime);
  f.last_access_time = ticks(d.ftLastAccessTime);
  return f;
}

WalkEntry make_entry(std::wstring_view path, std::size_t name_at, std::size_t root_length, std::uint32_t depth,
                     const EntryFacts& f) {
  WalkEntry e;
  e.path = path;
  e.name = path.substr(name_at);
  e.relative = root_length < path.size() ? path.substr(root_length) : std::wstring_view();
  e.depth = depth;
  e.attributes = f.attributes;
  e.reparse_tag = f.reparse_tag;
  e.size = f.size;
  e.creation_time = f.creation_time;
  e.last_write_time = f.last_write_time;
  e.last_access_time = f.last_access_time;
  return e;
}

// Joins a folder path and a name with exactly one separator.
void append_name(std::wstring& path, std::wstring_view name) {
  if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
  path.append(name);
}

std::wstring pattern_of(const std::wstring& dir) {
  std::wstring p = long_path(dir);
  if (!p.empty() && p.back() != L'\\') p.push_back(L'\\');
  p.push_back(L'*');
  return p;
}

// Opens a folder's listing. ERROR_FILE_NOT_FOUND (a drive root with no
// entries at all) reads as an empty folder: an empty handle and code 0.
unique_find open_listing(const std::wstring& dir, WIN32_FIND_DATAW& data, DWORD& code) {
  unique_find h(::FindFirstFileExW(pattern_of(dir).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH));
  code = h ? 0 : ::GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) code = 0;
  return h;
}

WalkFailure failure_of(WalkFailureKind kind, std::wstring_view path, std::uint32_t depth, DWORD code) {
  WalkFailure f;
  f.kind = kind;
  f.path = std::filesystem::path(std::wstring(path));
  f.depth = depth;
  f.code = code;
  f.text = os_error_text(code);
  return f;
}

const diag::Logger g_log("varnwick_lib::platform::walk");

// Names that would turn into another path once joined: logged once per walk.
class UnplaceableNames {
 public:
  bool placeable(std::wstring_view folder, const wchar_t* name) {
    if (is_placeable_name(std::wstring_view(name))) return true;
    if (!logged_.exchange(true)) {
      g_log.warn("跳过无法放置的文件名: {} 中的 {}", to_utf8(folder), to_utf8(name));
    }
    return false;
  }

 private:
  std::atomic<bool> logged_{false};
};

bool wanted(const WIN32_FIND_DATAW& d, const WalkOptions& options) {
  if (is_dot_name(d.cFileName)) return false;
  if (options.skip_system_volume_information && (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
      same_ascii_nocase(d.cFileName, k_system_volume_information)) {
    return false;
  }
  return true;
}

bool cancelled(const WalkOptions& options) { return options.cancel && options.cancel->load(std::memory_order_relaxed); }

WalkStep ask_failure(const WalkVisitor& visitor, const WalkFailure& f) {
  return visitor.failure ? visitor.failure(f) : WalkStep::stop;
}

// Reads what the root is. A full path without a trailing separator, except
// for a drive root ("C:\").
struct Root {
  std::wstring path;
  std::size_t relative_at = 0;  // where relative paths start in an entry's path
};

std::optional<Root> prepare_root(const std::filesystem::path& root, WalkOutcome& out) {
  auto full = full_path(root);
  if (!full) {
    out.root = RootKind::missing;
    out.end = WalkEnd::failed;
    out.failure = failure_of(WalkFailureKind::open, root.native(), 0, ERROR_INVALID_NAME);
    out.failure->text = full.error();
    return std::nullopt;
  }
  std::wstring path = std::move(*full);
  while (path.size() > 3 && path.back() == L'\\' && !path.ends_with(L":\\")) path.pop_back();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(long_path(path).c_str(), GetFileExInfoStandard, &data)) {
    out.root = RootKind::missing;
    out.end = WalkEnd::failed;
    out.failure = failure_of(WalkFailureKind::open, path, 0, ::GetLastError());
    return std::nullopt;
  }
  out.root_attributes = data.dwFileAttributes;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_path(path)) {
    out.root = RootKind::link;
    return std::nullopt;
  }
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    out.root = RootKind::file;
    return std::nullopt;
  }
  out.root = RootKind::directory;
  Root r;
  r.path = std::move(path);
  r.relative_at = r.path.size() + (r.path.back() == L'\\' ? 0 : 1);
  return r;
}

// ---- sequential ---------------------------------------------------------

struct Frame {
  unique_find find;
  WIN32_FIND_DATAW data{};
  bool pending = false;         // `data` holds an entry not yet handled
  std::size_t path_length = 0;  // this folder's path is path[0, path_length)
  std::size_t name_at = 0;      // where its name starts (for leave)
  std::uint32_t depth = 0;
  EntryFacts self;  // its own entry (not for the root)
};

class SequentialWalk {
 public:
  SequentialWalk(const WalkVisitor& visitor, const WalkOptions& options) : visitor_(visitor), options_(options) {}

  void run(Root root, WalkOutcome& out) {
    path_ = std::move(root.path);
    relative_at_ = root.relative_at;
    if (!push(0, 0, {})) return finish(out);
    while (!frames_.empty() && end_ == WalkEnd::completed) step();
    finish(out);
  }

 private:
  void finish(WalkOutcome& out) {
    out.end = end_;
    out.failure = std::move(failure_);
    out.skipped_failures = skipped_;
  }

  // Opens the folder at path_ and pushes it; false when the walk must end.
  bool push(std::uint32_t depth, std::size_t name_at, const EntryFacts& self) {
    Frame f;
    DWORD code = 0;
    f.find = open_listing(path_, f.data, code);
    f.path_length = path_.size();
    f.name_at = name_at;
    f.depth = depth;
    f.self = self;
    if (code != 0) {
      return pass_over(failure_of(WalkFailureKind::open, path_, depth, code));
    }
    f.pending = static_cast<bool>(f.find);
    frames_.push_back(std::move(f));
    return true;
  }

  // A failure the visitor may pass over; false when the walk must end.
  bool pass_over(WalkFailure failure) {
    if (ask_failure(visitor_, failure) == WalkStep::stop) {
      end_ = WalkEnd::failed;
      failure_ = std::move(failure);
      return false;
    }
    ++skipped_;
    return true;
  }

  void step() {
    if (cancelled(options_)) {
      end_ = WalkEnd::cancelled;
      return;
    }
    Frame& top = frames_.back();
    if (!top.pending) {
      if (!top.find || !::FindNextFileW(top.find.get(), &top.data)) {
        DWORD code = top.find ? ::GetLastError() : ERROR_NO_MORE_FILES;
        path_.resize(top.path_length);
        if (code != ERROR_NO_MORE_FILES) {
          std::uint32_t depth = top.depth;
          frames_.pop_back();
          pass_over(failure_of(WalkFailureKind::read, path_, depth, code));
        } else {
          leave_top();
        }
        return;
      }
    }
    top.pending = false;
    if (!wanted(top.data, options_)) return;
    if (!names_.placeable(std::wstring_view(path_).substr(0, top.path_length), top.data.cFileName)) return;
    path_.resize(top.path_length);
    std::size_t name_at = path_.size() + (path_.empty() || path_.back() == L'\\' ? 0 : 1);
    append_name(path_, top.data.cFileName);
    EntryFacts facts = facts_of(top.data);
    std::uint32_t depth = top.depth + 1;
    WalkEntry entry = make_entry(path_, name_at, relative_at_, depth, facts);
    WalkStep answer = visitor_.entry ? visitor_.entry(entry) : WalkStep::enter;
    if (answer == WalkStep::stop) {
      end_ = WalkEnd::stopped;
      return;
    }
    if (answer == WalkStep::enter && entry.is_dir() && depth < options_.max_depth) {
      push(depth, name_at, facts);  // `top` may dangle from here on
    }
  }

  void leave_top() {
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    done.find.reset();
    if (done.depth > 0 && visitor_.leave) {
      visitor_.leave(make_entry(path_, done.name_at, relative_at_, done.depth, done.self));
    }
  }

  const WalkVisitor& visitor_;
  const WalkOptions& options_;
  std::wstring path_;
  std::size_t relative_at_ = 0;
  std::vector<Frame> frames_;
  UnplaceableNames names_;
  WalkEnd end_ = WalkEnd::completed;
  std::optional<WalkFailure> failure_;
  std::uint64_t skipped_ = 0;
};

// ---- parallel -------------------------------------------------------------

struct DirNode {
  std::wstring path;
  std::size_t name_at = 0;
  std::uint32_t depth = 0;
  EntryFacts self;
  std::shared_ptr<DirNode> parent;
  // Its own listing plus each queued sub-folder not yet left.
  std::atomic<int> pending{1};
  bool listed = false;
};

class ParallelWalk {
 public:
  ParallelWalk(const WalkVisitor& visitor, const WalkOptions& options) : visitor_(visitor), options_(options) {}

  void run(Root root, WalkOutcome& out) {
    relative_at_ = root.relative_at;
    auto node = std::make_shared<DirNode>();
    node->path = std::move(root.path);
    queue_.push_back(std::move(node));
    outstanding_ = 1;
    unsigned n = options_.threads;
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<std::thread> workers;
    workers.reserve(n);
    for (unsigned i = 0; i < n; ++i) workers.emplace_back([this] { work(); });
    for (auto& t : workers) t.join();
    if (thrown_) std::rethrow_exception(thrown_);
    out.end = end_;
    out.failure = std::move(failure_);
    out.skipped_failures = skipped_;
  }

 private:
  bool stopping() const { return stop_.load(std::memory_order_relaxed); }

  void end_with(WalkEnd end, std::optional<WalkFailure> failure = std::nullopt) {
    std::lock_guard lock(mutex_);
    if (end_ == WalkEnd::completed) {
      end_ = end;
      failure_ = std::move(failure);
    }
    stop_ = true;
    wake_.notify_all();
  }

  void work() {
    for (;;) {
      std::shared_ptr<DirNode> node;
      {
        std::unique_lock lock(mutex_);
        sync::wait_until(wake_, lock, [this] { return !queue_.empty() || outstanding_ == 0 || stop_; });
        if (stop_ || (queue_.empty() && outstanding_ == 0)) return;
        node = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        list(node);
        release(std::move(node));
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!thrown_) thrown_ = std::current_exception();
        stop_ = true;
        wake_.notify_all();
        return;
      }
      std::lock_guard lock(mutex_);
      if (--outstanding_ == 0) wake_.notify_all();
    }
  }

  bool pass_over(WalkFailure failure) {
    if (ask_failure(visitor_, failure) == WalkStep::stop) {
      end_with(WalkEnd::failed, std::move(failure));
      return false;
    }
    std::lock_guard lock(mutex_);
    ++skipped_;
    return true;
  }

  void list(const std::shared_ptr<DirNode>& node) {
    if (stopping()) return;
    WIN32_FIND_DATAW data{};
    DWORD code = 0;
    unique_find find = open_listing(node->path, data, code);
    if (code != 0) {
      pass_over(failure_of(WalkFailureKind::open, node->path, node->depth, code));
      return;
    }
    bool have = static_cast<bool>(find);
    std::wstring path;
    while (have) {
      if (stopping()) return;
      if (cancelled(options_)) {
        end_with(WalkEnd::cancelled);
        return;
      }
      if (wanted(data, options_) && names_.placeable(node->path, data.cFileName)) {
        path.assign(node->path);
        std::size_t name_at = path.size() + (path.back() == L'\\' ? 0 : 1);
        append_name(path, data.cFileName);
        EntryFacts facts = facts_of(data);
        std::uint32_t depth = node->depth + 1;
        WalkEntry entry = make_entry(path, name_at, relative_at_, depth, facts);
        WalkStep answer = visitor_.entry ? visitor_.entry(entry) : WalkStep::enter;
        if (answer == WalkStep::stop) {
          end_with(WalkEnd::stopped);
          return;
        }
        if (answer == WalkStep::enter && entry.is_dir() && depth < options_.max_depth) {
          auto child = std::make_shared<DirNode>();
          child->path = path;
          child->name_at = name_at;
          child->depth = depth;
          child->self = facts;
          child->parent = node;
          node->pending.fetch_add(1);
          std::lock_guard lock(mutex_);
          queue_.push_back(std::move(child));
          ++outstanding_;
          wake_.notify_one();
        }
      }
      if (!::FindNextFileW(find.get(), &data)) {
        code = ::GetLastError();
        if (code != ERROR_NO_MORE_FILES) {
          pass_over(failure_of(WalkFailureKind::read, node->path, node->depth, code));
          return;
        }
        have = false;
      }
    }
    node->listed = true;
  }

  // Drops one hold on a folder; the last one leaves it and then its parent.
  void release(std::shared_ptr<DirNode> node) {
    while (node && node->pending.fetch_sub(1) == 1) {
      if (stopping()) return;
      if (node->depth > 0 && node->listed && visitor_.leave) {
        visitor_.leave(make_entry(node->path, node->name_at, relative_at_, node->depth, node->self));
      }
      node = node->parent;
    }
  }

  const WalkVisitor& visitor_;
  const WalkOptions& options_;
  std::size_t relative_at_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<DirNode>> queue_;
  std::size_t outstanding_ = 0;  // queued or being listed
  std::atomic<bool> stop_{false};
  UnplaceableNames names_;
  WalkEnd end_ = WalkEnd::completed;
  std::optional<WalkFailure> failure_;
  std::uint64_t skipped_ = 0;
  std::exception_ptr thrown_;
};

}  // namespace

std::string WalkEntry::utf8_path() const { return to_utf8(path); }
std::string WalkEntry::utf8_name() const { return to_utf8(name); }

WalkOutcome walk(const std::filesystem::path& root, const WalkVisitor& visitor, const WalkOptions& options) {
  WalkOutcome out;
  auto r = prepare_root(root, out);
  if (!r) return out;
  SequentialWalk(visitor, options).run(std::move(*r), out);
  return out;
}

WalkOutcome walk_parallel(const std::filesystem::path& root, const WalkVisitor& visitor, const WalkOptions& options) {
  WalkOutcome out;
  auto r = prepare_root(root, out);
  if (!r) return out;
  ParallelWalk(visitor, options).run(std::move(*r), out);
  return out;
}

// ---- uses -------------------------------------------------------------------

WalkOutcome list_folder(const std::filesystem::path& folder, const std::function<WalkStep(const WalkEntry&)>& entry,
                        const std::atomic<bool>* cancel) {
  WalkOutcome out;
  auto full = full_path(folder);
  if (!full) {
    out.end = WalkEnd::failed;
    out.failure = failure_of(WalkFailureKind::open, folder.native(), 0, ERROR_INVALID_NAME);
    out.failure->text = full.error();
    return out;
  }
  Root root;
  root.path = std::move(*full);
  while (root.path.size() > 3 && root.path.back() == L'\\' && !root.path.ends_with(L":\\")) root.path.pop_back();
  root.relative_at = root.path.size() + (root.path.back() == L'\\' ? 0 : 1);
  out.root = RootKind::directory;
  WalkVisitor visitor;
  visitor.entry = [&entry](const WalkEntry& e) {
    WalkStep step = entry(e);
    return step == WalkStep::stop ? WalkStep::stop : WalkStep::skip;
  };
  WalkOptions options;
  options.max_depth = 1;
  options.cancel = cancel;
  options.skip_system_volume_information = false;
  SequentialWalk(visitor, options).run(std::move(root), out);
  return out;
}

MeasureOutcome measure_tree(const std::filesystem::path& root, const std::function<bool(const WalkEntry&)>& pass_over,
                            const WalkOptions& options) {
  MeasureOutcome out;
  WalkVisitor v;
  v.entry = [&](const WalkEntry& e) {
    if (e.is_link() || (pass_over && pass_over(e))) return WalkStep::skip;
    if (e.is_file()) {
      ++out.size.files;
      out.size.bytes += e.size;
    }
    return WalkStep::enter;
  };
  auto walked = walk(root, v, options);
  if (walked.end == WalkEnd::failed && walked.root != RootKind::missing) out.failure = std::move(walked.failure);
  return out;
}

std::uint64_t tree_bytes(const std::filesystem::path& root) {
  std::uint64_t sum = 0;
  WalkVisitor v;
  v.entry = [&](const WalkEntry& e) {
    if (e.is_file()) sum += e.size;
    return WalkStep::enter;
  };
  v.failure = [](const WalkFailure&) { return WalkStep::skip; };
  WalkOptions options;
  options.skip_system_volume_information = false;
  (void)walk(root, v, options);
  return sum;
}

std::int64_t unix_seconds(std::uint64_t file_time) {
  constexpr std::uint64_t k_unix_epoch = 116444736000000000ull;  // 1970-01-01 in FILETIME ticks
  if (file_time < k_unix_epoch) return 0;
  return static_cast<std::int64_t>((file_time - k_unix_epoch) / 10000000ull);
}

}  // namespace marsolin::platform
