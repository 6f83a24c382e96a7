#include "scanner/duplicates/duplicate_finder.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/log.h"
#include "core/parallel.h"
#include "core/sync.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/long_path.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "platform/path_text.h"

namespace marsolin::scanner::duplicates {
namespace {

namespace fs = std::filesystem;
const diag::Logger g_log("varnwick_lib::commands::duplicates");

// Head and tail bytes compared before any file is read whole: files that
// differ there can never share a digest.
constexpr std::size_t k_sample_bytes = 4096;

struct Listed {
  std::wstring name;
  fs::path path;
  bool folder = false;  // a folder, or a link that stands for one
  bool link = false;
  std::uint64_t size = 0;
};

// One level of a folder; none when it cannot be listed. At most `limit`
// entries when given.
std::optional<std::vector<Listed>> list_folder(const fs::path& folder, std::size_t limit = SIZE_MAX) {
  std::vector<Listed> out;
  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::WalkEntry& e) {
    out.push_back(
        {std::wstring(e.name), e.fs_path(), (e.attributes & platform::k_attr_directory) != 0, e.is_link(), e.size});
    return out.size() >= limit ? platform::WalkStep::stop : platform::WalkStep::skip;
  };
  visitor.failure = [](const platform::WalkFailure&) { return platform::WalkStep::stop; };
  platform::WalkOptions options;
  options.max_depth = 1;
  options.skip_system_volume_information = false;
  auto outcome = platform::walk(folder, visitor, options);
  // A linked folder is never entered, so it lists as unreadable.
  if (outcome.root != platform::RootKind::directory || outcome.end == platform::WalkEnd::failed) return std::nullopt;
  return out;
}

bool is_folder_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_link(const fs::path& path) { return platform::is_link_path(path); }

std::string final_path_of(const fs::path& folder) {
  platform::unique_handle h(::CreateFileW(platform::long_path_of(folder).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h) {
    std::wstring buffer(1024, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (n > buffer.size()) {
      buffer.resize(n);
      n = ::GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    if (n > 0 && n < buffer.size()) {
      buffer.resize(n);
      std::wstring_view text = buffer;
      if (text.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + platform::to_utf8(text.substr(8));
      if (text.starts_with(L"\\\\?\\")) return platform::to_utf8(text.substr(4));
      return platform::to_utf8(text);
    }
  }
  return platform::to_utf8(folder.native());
}

// Roots that are links, or that lie inside (or are) another root, would
// show one file twice: they are dropped.
std::vector<fs::path> without_aliases(std::vector<fs::path> roots) {
  std::vector<fs::path> kept;
  std::vector<std::string> finals;
  for (auto& root : roots) {
    if (is_link(root)) continue;
    kept.push_back(std::move(root));
    finals.push_back(final_path_of(kept.back()));
  }
  std::vector<fs::path> out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    bool inside_other = false;
    for (std::size_t j = 0; j < kept.size() && !inside_other; ++j) {
      if (i == j) continue;
      auto depth = depth_below(finals[j], finals[i]);
      // Equal paths: the later one goes.
      inside_other = depth && (*depth > 0 || j < i);
    }
    if (!inside_other) out.push_back(std::move(kept[i]));
  }
  return out;
}

std::vector<fs::path> profile_roots(const fs::path& profile) {
  std::vector<fs::path> roots;
  for (auto name : k_personal_folders) {
    fs::path root = profile / fs::path(platform::to_wide(name));
    if (is_folder_following_links(root)) roots.push_back(std::move(root));
  }
  return roots;
}

std::optional<fs::path> choose_profile(char letter) {
  fs::path users = fs::path(platform::to_wide(std::string(1, letter) + ":\\Users"));
  auto listed = list_folder(users);
  if (!listed) return std::nullopt;
  std::vector<fs::path> candidates;
  std::vector<std::uint64_t> sums;
  for (const auto& e : *listed) {
    if (!e.folder || is_excluded_profile_name(platform::to_utf8(e.name))) continue;
    std::uint64_t sum = 0;
    if (auto inside = list_folder(e.path, k_profile_sample + 1)) {
      for (const auto& f : *inside) sum += f.folder ? 0 : f.size;
    }
    candidates.push_back(e.path);
    sums.push_back(sum);
  }
  auto pick = pick_profile(sums);
  if (!pick) return std::nullopt;
  return candidates[*pick];
}

struct Candidate {
  fs::path path;
  std::uint64_t size = 0;
};

// Every plain file with a candidate name counts toward the cap; only those
// of the minimum size are kept.
std::vector<Candidate> collect_candidates(const std::vector<fs::path>& roots, std::uint32_t depth,
                                          std::uint64_t& counted,
                                          const std::function<void(const std::vector<Candidate>&)>& kept) {
  std::vector<Candidate> out;
  counted = 0;
  for (const auto& root : roots) {
    if (counted >= k_max_candidates) break;
    platform::WalkVisitor visitor;
    visitor.entry = [&](const platform::WalkEntry& e) {
      if (counted >= k_max_candidates) return platform::WalkStep::stop;
      if (e.is_file() && is_candidate_name(e.utf8_name())) {
        ++counted;
        if (e.size >= k_min_file_size) {
          out.push_back({e.fs_path(), e.size});
          kept(out);
        }
      }
      return platform::WalkStep::enter;
    };
    visitor.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
    platform::WalkOptions options;
    options.max_depth = depth;
    platform::walk(root, visitor, options);
  }
  return out;
}

platform::unique_handle open_for_reading(const fs::path& path) {
  return platform::unique_handle(::CreateFileW(platform::long_path_of(path).c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

bool read_at(HANDLE h, std::uint64_t offset, std::span<std::uint8_t> out) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  return ::ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, &at) && got == out.size();
}

struct Sampled {
  std::optional<FileIdentity> identity;
  std::optional<std::uint64_t> sample;
  std::uint64_t bytes_read = 0;
};

Sampled sample_file(const Candidate& c) {
  Sampled out;
  auto h = open_for_reading(c.path);
  if (!h) return out;
  // Only a file with more than one name can be reached twice (links are not
  // followed and nested roots are dropped); the full identity costs a volume
  // query, which is slow under Wine, so the link count decides first.
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(h.get(), FileStandardInfo, &standard, sizeof standard) ||
      standard.NumberOfLinks != 1) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h.get(), &info)) {
      out.identity = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    }
  }
  // The length is the opened file's: the listing's may be stale for a file
  // still being written. One that changed since only matches files of its
  // new length; one that fell below the floor is no candidate any more.
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(h.get(), &length) || static_cast<std::uint64_t>(length.QuadPart) < k_min_file_size) return out;
  std::uint64_t size = static_cast<std::uint64_t>(length.QuadPart);
  std::vector<std::uint8_t> bytes(2 * k_sample_bytes);
  std::span<std::uint8_t> head(bytes.data(), k_sample_bytes), tail(bytes.data() + k_sample_bytes, k_sample_bytes);
  if (!read_at(h.get(), 0, head) || !read_at(h.get(), size - k_sample_bytes, tail)) return out;
  out.bytes_read = bytes.size();
  std::uint64_t content =
      std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  out.sample = size == c.size ? content : content ^ std::hash<std::uint64_t>{}(size);
  return out;
}

// Opening files and listing folders contend for the same locks under Wine:
// two helpers beside the walk were fastest there, more slowed the walk down.
constexpr unsigned k_helper_threads = 2;

// Reads files on helper threads while the walk goes on: a file is sampled as
// soon as another candidate of its size is known, and read whole as soon as
// another file of its size has the same sample, so listing folders and
// reading files overlap.
class BackgroundReader {
 public:
  struct Sample {
    std::size_t at = 0;
    Sampled sampled;
  };
  struct Digest {
    std::size_t at = 0;
    std::optional<std::string> digest;
    std::uint64_t bytes_read = 0;
  };
  struct Results {
    std::vector<Sample> samples;
    std::vector<Digest> digests;
  };

  BackgroundReader() {
    for (unsigned i = 0; i < k_helper_threads; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: finish() samples what is left
      }
    }
  }
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;
  ~BackgroundReader() { stop(); }

  void sample(std::size_t at, const Candidate& c) {
    {
      std::lock_guard guard(lock_);
      samples_.push_back({Job::sample, at, c});
    }
    wake_.notify_one();
  }

  // Every queued sample is taken; digests not begun by then are left to the caller.
  Results finish() {
    stop();
    while (!samples_.empty() && !failure_) {
      Job job = std::move(samples_.front());
      samples_.pop_front();
      run(job);
    }
    if (failure_) std::rethrow_exception(failure_);
    return std::move(results_);
  }

 private:
  struct Job {
    enum Kind { sample, digest } kind = sample;
    std::size_t at = 0;
    Candidate candidate;
  };
  // Files of one size and sample: the first waits until a second arrives.
  struct SameSample {
    std::optional<Job> waiting;
    bool released = false;
  };

  void stop() {
    {
      std::lock_guard guard(lock_);
      closed_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  std::optional<Job> next() {
    std::unique_lock guard(lock_);
    sync::wait_until(wake_, guard, [this] { return !samples_.empty() || !digests_.empty() || closed_ || failure_; });
    if (failure_) return std::nullopt;
    // Samples first: the walk's end waits for them. Once it ended, a digest
    // not yet begun is left to the caller's threads.
    auto& from = !samples_.empty() ? samples_ : digests_;
    if (from.empty() || (closed_ && &from == &digests_)) return std::nullopt;
    Job job = std::move(from.front());
    from.pop_front();
    return job;
  }

  void run(const Job& job) {
    try {
      if (job.kind == Job::sample) {
        Sampled got = sample_file(job.candidate);
        {
          std::lock_guard guard(lock_);
          if (got.sample) {
            Job digest{Job::digest, job.at, job.candidate};
            auto& same = same_sample_[{job.candidate.size, *got.sample}];
            if (same.released) {
              digests_.push_back(std::move(digest));
            } else if (same.waiting) {
              digests_.push_back(std::move(*same.waiting));
              digests_.push_back(std::move(digest));
              same.waiting.reset();
              same.released = true;
            } else {
              same.waiting = std::move(digest);
            }
          }
          results_.samples.push_back({job.at, std::move(got)});
        }
        wake_.notify_one();
      } else {
        std::uint64_t read = 0;
        auto digest = hash_file_sha256(job.candidate.path, &read);
        std::lock_guard guard(lock_);
        results_.digests.push_back({job.at, std::move(digest), read});
      }
    } catch (...) {
      std::lock_guard guard(lock_);
      if (!failure_) failure_ = std::current_exception();
    }
  }

  void work() {
    while (auto job = next()) run(*job);
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> samples_;
  std::deque<Job> digests_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, SameSample> same_sample_;
  Results results_;
  std::exception_ptr failure_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

std::int64_t modified_now(const fs::path& path) {
  auto stat = platform::stat_entry(path);
  return stat ? platform::unix_seconds(stat->last_write_ticks) : 0;
}

}  // namespace

std::optional<std::string> hash_file_sha256(const fs::path& path, std::uint64_t* bytes_read) {
  auto h = open_for_reading(path);
  if (!h) return std::nullopt;
  auto sha = platform::Sha256::start();
  if (!sha) return std::nullopt;
  std::vector<std::uint8_t> block(k_read_block);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    if (bytes_read) *bytes_read += got;
    if (!sha->update(std::span<const std::uint8_t>(block.data(), got))) return std::nullopt;
  }
  auto digest = sha->finish();
  if (!digest) return std::nullopt;
  return platform::to_hex(*digest);
}

std::vector<fs::path> duplicate_search_roots(char drive_letter) {
  std::vector<fs::path> roots;
  if (auto profile = choose_profile(drive_letter)) {
    roots = profile_roots(*profile);
  } else if (auto top = list_folder(fs::path(platform::to_wide(std::string(1, drive_letter) + ":\\")))) {
    for (const auto& e : *top) {
      if (e.folder && !is_skipped_drive_folder_name(platform::to_utf8(e.name))) roots.push_back(e.path);
    }
  }
  return without_aliases(std::move(roots));
}

std::vector<DuplicateGroup> find_duplicate_files(char drive_letter, DuplicateScanStats* stats) {
  DuplicateScanStats local;
  DuplicateScanStats& s = stats ? *stats : local;
  auto start = std::chrono::steady_clock::now();
  auto ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  auto roots = duplicate_search_roots(drive_letter);
  if (roots.empty()) return {};
  std::uint64_t counted = 0;
  BackgroundReader reader;
  // The first file of each size waits until a second one sends both to sampling.
  std::unordered_map<std::uint64_t, std::optional<std::size_t>> first_of_size;
  auto kept = [&](const std::vector<Candidate>& so_far) {
    std::size_t at = so_far.size() - 1;
    auto [it, fresh] = first_of_size.try_emplace(so_far[at].size, at);
    if (fresh) return;
    if (it->second) {
      reader.sample(*it->second, so_far[*it->second]);
      it->second.reset();
    }
    reader.sample(at, so_far[at]);
  };
  auto candidates = collect_candidates(roots, walk_depth_for(platform::to_utf8(roots.front().native())), counted, kept);
  s.candidates = candidates.size();
  g_log.debug("重复文件: 遍历 {} ms", ms());

  std::vector<std::uint64_t> sizes;
  sizes.reserve(candidates.size());
  for (const auto& c : candidates) sizes.push_back(c.size);
  auto size_groups = same_size_groups(sizes);

  for (const auto& g : size_groups) s.same_size_files += g.size();
  std::vector<std::optional<FileIdentity>> identities(candidates.size());
  std::vector<std::optional<std::uint64_t>> samples(candidates.size());
  std::atomic<std::uint64_t> bytes{0};
  auto early = reader.finish();
  for (auto& done : early.samples) {
    identities[done.at] = done.sampled.identity;
    samples[done.at] = done.sampled.sample;
    bytes += done.sampled.bytes_read;
  }

  g_log.debug("重复文件: 抽样 {} ms", ms());
  std::vector<std::vector<std::size_t>> likely;
  for (const auto& g : size_groups) {
    auto distinct = one_per_identity(g, identities);
    s.same_file_paths += g.size() - distinct.size();
    for (auto& sub : split_by_key(distinct, samples)) likely.push_back(std::move(sub));
  }

  // Digests taken during the walk count only where a set still needs them.
  std::vector<std::optional<std::string>> digests(candidates.size());
  std::vector<bool> digested(candidates.size());
  for (auto& done : early.digests) {
    digests[done.at] = std::move(done.digest);
    digested[done.at] = true;
    bytes += done.bytes_read;
  }
  // A file read whole has the length of what was read; sets take it from there.
  std::vector<std::uint64_t> read_whole(candidates.size());
  for (const auto& done : early.digests) {
    if (digests[done.at]) {
      read_whole[done.at] = done.bytes_read;
      ++s.hashed_files;
    }
  }
  std::vector<std::size_t> to_hash;
  for (const auto& g : likely) {
    for (std::size_t at : g) {
      if (!digested[at]) to_hash.push_back(at);
    }
  }
  std::atomic<std::uint64_t> hashed{0};
  tasks::parallel_for(to_hash.size(), [&](std::size_t i) {
    std::size_t at = to_hash[i];
    std::uint64_t read = 0;
    digests[at] = hash_file_sha256(candidates[at].path, &read);
    bytes += read;
    if (digests[at]) {
      read_whole[at] = read;
      ++hashed;
    }
  });
  s.hashed_files += hashed.load();
  g_log.debug("重复文件: 摘要 {} ms", ms());
  s.bytes_read = bytes.load();

  std::vector<DuplicateGroup> groups;
  for (const auto& g : likely) {
    for (const auto& same : split_by_key(g, digests)) {
      DuplicateGroup group;
      group.hash = *digests[same.front()];
      group.size = read_whole[same.front()];
      for (std::size_t at : same) {
        group.files.push_back(
            {platform::to_utf8(candidates[at].path.native()), modified_now(candidates[at].path), read_whole[at]});
      }
      groups.push_back(std::move(group));
    }
  }
  order_groups(groups);
  g_log.debug("重复文件: 候选 {} 个，同大小 {} 个，读取 {} 字节，{} 组", s.candidates, s.same_size_files, s.bytes_read,
              groups.size());
  return groups;
}

}  // namespace marsolin::scanner::duplicates
