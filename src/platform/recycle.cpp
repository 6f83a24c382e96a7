#include "platform/recycle.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>
#include <optional>

#include "platform/files.h"
#include "platform/held_walk.h"

namespace marsolin::platform {
namespace {

template <class T>
struct com_ref {
  T* p = nullptr;
  com_ref() = default;
  com_ref(const com_ref&) = delete;
  com_ref& operator=(const com_ref&) = delete;
  ~com_ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

// The shell's objects need COM on this thread; one already set up in the
// other model is used as it is.
struct ComApartment {
  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComApartment() {
    if (SUCCEEDED(hr)) ::CoUninitialize();
  }
};

// Sees every item the shell is about to delete. The shell tells, per item,
// whether it will recycle it; an item it would delete for good (too large
// for the bin, a drive whose bin is off) is stopped before it goes.
class BinOnlySink final : public IFileOperationProgressSink {
 public:
  bool stopped = false;  // an item the bin could not take was kept
  bool nuked = false;    // an item went, and no item came into the bin

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IFileOperationProgressSink) {
      *out = static_cast<IFileOperationProgressSink*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
    if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0) return S_OK;
    stopped = true;
    return E_ABORT;
  }
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT deleted, IShellItem* in_bin) override {
    if (SUCCEEDED(deleted) && in_bin == nullptr) nuked = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
};

RecycleOutcome outcome(RecycleVerdict verdict, long code = 0) { return RecycleOutcome{verdict, code}; }

// Nothing when the shell has no such operation (Wine's is a stub), so the
// caller may try the older one: nothing was done yet.
std::optional<RecycleOutcome> recycle_by_file_operation(const std::wstring& path) {
  ComApartment com;
  com_ref<IFileOperation> op;
  if (FAILED(::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                reinterpret_cast<void**>(&op.p)))) {
    return std::nullopt;
  }
  const DWORD flags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  HRESULT hr = op->SetOperationFlags(flags | FOFX_RECYCLEONDELETE);
  // Before Windows 8 the extra flag is unknown; the sink still guards.
  if (hr == E_INVALIDARG) hr = op->SetOperationFlags(flags);
  if (hr == E_NOTIMPL) return std::nullopt;
  if (FAILED(hr)) return outcome(RecycleVerdict::refused, hr);
  com_ref<IShellItem> item;
  hr = ::SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item.p));
  if (FAILED(hr)) return outcome(RecycleVerdict::refused, hr);

  com_ref<BinOnlySink> sink;
  sink.p = new BinOnlySink;
  DWORD cookie = 0;
  hr = op->Advise(sink.p, &cookie);
  // Never without the sink: it is what keeps an item out of a permanent delete.
  if (hr == E_NOTIMPL) return std::nullopt;
  if (FAILED(hr)) return outcome(RecycleVerdict::refused, hr);
  hr = op->DeleteItem(item.p, nullptr);
  if (SUCCEEDED(hr)) hr = op->PerformOperations();
  BOOL aborted = FALSE;
  if (SUCCEEDED(hr) && FAILED(op->GetAnyOperationsAborted(&aborted))) aborted = TRUE;
  op->Unadvise(cookie);
  if (hr == E_NOTIMPL) return std::nullopt;
  if (sink->nuked) return outcome(RecycleVerdict::deleted_for_good, hr);
  if (sink->stopped) return outcome(RecycleVerdict::bin_cannot_take, hr);
  if (FAILED(hr) || aborted) return outcome(RecycleVerdict::refused, hr);
  return outcome(RecycleVerdict::recycled);
}

// Without FOF_WANTNUKEWARNING the shell deletes for good, silently and with
// success, what its bin refuses (a folder in use, a drive without a bin);
// with it and no window to ask in, it stops and deletes nothing.
RecycleOutcome recycle_by_shell_operation(const std::wstring& path) {
  // A list of one name, ended by two NULs.
  std::wstring from = path;
  from.push_back(L'\0');
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.hwnd = nullptr;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.pTo = nullptr;
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_WANTNUKEWARNING;
  op.lpszProgressTitle = nullptr;
  int code = ::SHFileOperationW(&op);
  if (code != 0 || op.fAnyOperationsAborted != FALSE) return outcome(RecycleVerdict::refused, code);
  return outcome(RecycleVerdict::recycled);
}

class ShellRecycler final : public Recycler {
 public:
  explicit ShellRecycler(RecycleBinGate& gate) : gate_(gate) {}

  RecycleOutcome recycle(const std::wstring& path) override {
    if (!gate_.takes(path)) return outcome(RecycleVerdict::bin_cannot_take);
    auto done = recycle_by_file_operation(path);
    RecycleOutcome out = done ? *done : recycle_by_shell_operation(path);
    // Success with the item still in place is no recycle.
    if (out.recycled() && path_exists(path)) out.verdict = RecycleVerdict::refused;
    return out;
  }

 private:
  RecycleBinGate& gate_;
};

class ShellBinGate final : public RecycleBinGate {
 public:
  bool takes(const std::wstring& path) override {
    wchar_t root[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(path.c_str(), root, MAX_PATH)) return false;
    SHQUERYRBINFO info{};
    info.cbSize = sizeof(info);
    return SUCCEEDED(::SHQueryRecycleBinW(root, &info));
  }
};

}  // namespace

RecycleBinGate& real_bin_gate() {
  static ShellBinGate gate;
  return gate;
}

std::unique_ptr<Recycler> make_shell_recycler(RecycleBinGate& gate) { return std::make_unique<ShellRecycler>(gate); }

Recycler& real_recycler() {
  static ShellRecycler recycler(real_bin_gate());
  return recycler;
}

RecycleOutcome recycle_where_judged(Recycler& recycler, const std::filesystem::path& path,
                                    const RemovalOptions& options) {
  HeldItem item;
  if (auto failed = hold_item(path, options, item)) {
    return outcome(failed->code == k_left_the_root || failed->code == ERROR_NOT_A_REPARSE_POINT
                       ? RecycleVerdict::not_where_judged
                       : RecycleVerdict::refused,
                   static_cast<long>(failed->code));
  }
  // The shell may resolve a link and recycle what it points at.
  if (item.link) return outcome(RecycleVerdict::not_where_judged, ERROR_NOT_A_REPARSE_POINT);
  return recycler.recycle(item.at);
}

}  // namespace marsolin::platform
