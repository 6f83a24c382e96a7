#pragma once
// Moving one file or folder to the recycle bin, silently, and only ever to
// the bin: what the bin cannot take (a drive without a bin, an item larger
// than its room, a bin turned off) and what the shell refuses (a file in
// use) stays where it is, and the outcome says which. Every recycle of the
// program goes through `real_recycler()`. Behind interfaces, so a test can
// answer for the bin or for the shell.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/walk.h"

namespace marsolin::platform {

enum class RecycleVerdict {
  recycled,          // in the bin
  refused,           // the shell refused or stopped; the item stays
  bin_cannot_take,   // the bin would not take it; the item stays
  deleted_for_good,  // the shell deleted it without the bin all the same
  not_where_judged,  // it no longer lies where it was judged; the shell was not asked
};

struct RecycleOutcome {
  RecycleVerdict verdict = RecycleVerdict::refused;
  long code = 0;  // the shell's own result, for the log
  bool recycled() const { return verdict == RecycleVerdict::recycled; }
};

class Recycler {
 public:
  virtual ~Recycler() = default;
  // `path` is one full path; the caller has made sure it holds no NUL and
  // no wildcard, which the shell would read as a list or a pattern.
  virtual RecycleOutcome recycle(const std::wstring& path) = 0;
};

// The drive's bin, asked before anything is handed to the shell.
class RecycleBinGate {
 public:
  virtual ~RecycleBinGate() = default;
  // Whether the drive holding `path` has a bin to take it.
  virtual bool takes(const std::wstring& path) = 0;
};

// SHQueryRecycleBinW on the drive's root, which fails where there is no bin.
RecycleBinGate& real_bin_gate();

// The shell's file operation behind `gate`: IFileOperation, whose progress
// sink stops every item the shell would delete rather than recycle; where
// the shell has none, SHFileOperationW asked to warn before deleting for
// good, which with no window to ask in deletes nothing.
std::unique_ptr<Recycler> make_shell_recycler(RecycleBinGate& gate);

// The shell recycler behind the real gate.
Recycler& real_recycler();

// Recycles the item at `path` through `recycler` only once it was opened in
// its folder without following a link and found where the judge found it
// (`options.judged_root`); the shell gets that checked final path, while the
// item is held open. A link, or an item now elsewhere, is never handed over.
RecycleOutcome recycle_where_judged(Recycler& recycler, const std::filesystem::path& path,
                                    const RemovalOptions& options);

}  // namespace marsolin::platform
