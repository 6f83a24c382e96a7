#pragma once
// Moving one file or folder to the recycle bin through the shell's file
// operation, silently: no dialog, no error box. Behind an interface, so a
// test can make the bin refuse or abort.
#include <string>

namespace marsolin::platform {

struct RecycleOutcome {
  int code = 0;          // the file operation's result: 0 is success
  bool aborted = false;  // the operation reported itself aborted
  bool recycled() const { return code == 0 && !aborted; }
};

class Recycler {
 public:
  virtual ~Recycler() = default;
  // `path` is one full path; the caller has made sure it holds no NUL and
  // no wildcard, which the shell would read as a list or a pattern.
  virtual RecycleOutcome recycle(const std::wstring& path) = 0;
};

// SHFileOperationW, FO_DELETE with FOF_ALLOWUNDO.
Recycler& real_recycler();

}  // namespace marsolin::platform
