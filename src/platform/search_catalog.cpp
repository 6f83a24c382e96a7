#include "platform/search_catalog.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "platform/handle.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

// The two interfaces of the search API this program calls, declared up to
// the methods it uses (COM's vtable order); the rest of each is never reached.
struct ISearchCatalogManagerCalls : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParameter(LPCWSTR name, void** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParameter(LPCWSTR name, void* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCatalogStatus(int* status, int* paused_reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reindex() = 0;
};

struct ISearchManagerCalls : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetIndexerVersionStr(LPWSTR* version) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIndexerVersion(DWORD* major, DWORD* minor) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParameter(LPCWSTR name, void** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParameter(LPCWSTR name, const void* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProxyName(LPWSTR* proxy) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BypassList(LPWSTR* list) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProxy(int use_proxy, BOOL local_bypass, DWORD port, LPCWSTR proxy,
                                             LPCWSTR bypass) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCatalog(LPCWSTR catalog, ISearchCatalogManagerCalls** manager) = 0;
};

constexpr GUID k_clsid_search_manager{0x7D096C5F, 0xAC08, 0x4F1F, {0xBE, 0xB7, 0x5C, 0x22, 0xC5, 0x17, 0xCE, 0x39}};
constexpr GUID k_iid_search_manager{0xAB310581, 0xAC80, 0x11D1, {0x8D, 0xF3, 0x00, 0xC0, 0x4F, 0xB6, 0xEF, 0x69}};

template <class T>
class com_ptr {
 public:
  com_ptr() = default;
  ~com_ptr() {
    if (p_) p_->Release();
  }
  com_ptr(const com_ptr&) = delete;
  com_ptr& operator=(const com_ptr&) = delete;
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A call that claims success but gives no object has no system text of its own.
constexpr HRESULT k_no_object = E_POINTER;

class ComCatalog final : public SearchCatalog {
 public:
  ComCatalog() = default;
  com_ptr<ISearchManagerCalls> manager;
  com_ptr<ISearchCatalogManagerCalls> catalog;

  Result<int> status() override {
    int status = 0, reason = 0;
    HRESULT hr = catalog->GetCatalogStatus(&status, &reason);
    if (FAILED(hr)) return err(com_error_text(hr));
    return status;
  }
  Result<void> reindex() override {
    HRESULT hr = catalog->Reindex();
    if (FAILED(hr)) return err(com_error_text(hr));
    return {};
  }
};

class ComCatalogs final : public SearchCatalogs {
 public:
  Result<std::unique_ptr<SearchCatalog>> open(std::wstring_view name) override {
    auto opened = std::make_unique<ComCatalog>();
    HRESULT hr = ::CoCreateInstance(k_clsid_search_manager, nullptr, CLSCTX_ALL, k_iid_search_manager,
                                    reinterpret_cast<void**>(opened->manager.put()));
    if (FAILED(hr)) return err(com_error_text(hr));
    if (!opened->manager) return err(com_error_text(k_no_object));
    std::wstring catalog(name);
    hr = opened->manager->GetCatalog(catalog.c_str(), opened->catalog.put());
    if (FAILED(hr)) return err(com_error_text(hr));
    if (!opened->catalog) return err(com_error_text(k_no_object));
    return std::unique_ptr<SearchCatalog>(std::move(opened));
  }
};

std::string hex_hresult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace

SearchCatalogs& windows_search_catalogs() {
  static ComCatalogs catalogs;
  return catalogs;
}

std::string com_error_text(long hr) {
  wchar_t* buffer = nullptr;
  DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  unique_local owner(buffer);
  std::wstring message = n ? std::wstring(buffer, n) : std::wstring();
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) return "HRESULT " + hex_hresult(hr);
  return to_utf8(message);
}

Result<void> in_com_apartment(const std::function<void()>& work) {
  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (hr == S_OK || hr == S_FALSE) {
    struct Leave {
      ~Leave() { ::CoUninitialize(); }
    } leave;
    work();
    return {};
  }
  if (hr == RPC_E_CHANGED_MODE) {
    work();
    return {};
  }
  return err("COM 初始化失败: " + hex_hresult(hr));
}

}  // namespace marsolin::platform
