#include "platform/recycle.h"

#include <windows.h>
#include <shellapi.h>

namespace marsolin::platform {
namespace {

class ShellRecycler final : public Recycler {
 public:
  RecycleOutcome recycle(const std::wstring& path) override {
    // A list of one name, ended by two NULs.
    std::wstring from = path;
    from.push_back(L'\0');
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.hwnd = nullptr;
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.pTo = nullptr;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
    op.lpszProgressTitle = nullptr;
    RecycleOutcome out;
    out.code = ::SHFileOperationW(&op);
    out.aborted = op.fAnyOperationsAborted != FALSE;
    return out;
  }
};

}  // namespace

Recycler& real_recycler() {
  static ShellRecycler recycler;
  return recycler;
}

}  // namespace marsolin::platform
