#include "shell/dialogs.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <future>
#include <mutex>

#include "platform/text.h"
#include "shell/main_loop.h"
#include "shell/window.h"

namespace marsolin::shell {
namespace {

template <class T>
struct com_ptr {
  T* p = nullptr;
  ~com_ptr() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

// COM for the dialogs on this (worker) thread, for as long as one is open.
struct ComApartment {
  ComApartment() : on(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (on) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool on;
};

Result<std::vector<std::string>> run_picker(const std::string& title, FILEOPENDIALOGOPTIONS extra) {
  ComApartment apartment;
  auto failed = [](const char* what, HRESULT hr) {
    return err(std::string("无法打开文件选择对话框: ") + what + " " + std::to_string(static_cast<long>(hr)));
  };

  std::vector<std::string> chosen;
  com_ptr<IFileOpenDialog> dialog;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
  if (FAILED(hr)) return failed("CoCreateInstance", hr);
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | extra);
  auto wide_title = platform::to_wide(title);
  dialog->SetTitle(wide_title.c_str());
  hr = dialog->Show(nullptr);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return chosen;
  if (FAILED(hr)) return failed("Show", hr);

  com_ptr<IShellItemArray> items;
  hr = dialog->GetResults(&items.p);
  if (FAILED(hr)) return failed("GetResults", hr);
  DWORD count = 0;
  items->GetCount(&count);
  for (DWORD i = 0; i < count; ++i) {
    com_ptr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, &item.p))) continue;
    PWSTR path = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
      chosen.push_back(platform::to_utf8(path));
      ::CoTaskMemFree(path);
    }
  }
  return chosen;
}

Result<std::optional<std::string>> run_save_dialog(const SaveFileRequest& request) {
  ComApartment apartment;
  auto failed = [](const char* what, HRESULT hr) {
    return err(std::string("无法打开文件保存对话框: ") + what + " " + std::to_string(static_cast<long>(hr)));
  };

  com_ptr<IFileSaveDialog> dialog;
  HRESULT hr = ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
  if (FAILED(hr)) return failed("CoCreateInstance", hr);
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST);
  auto title = platform::to_wide(request.title);
  auto name = platform::to_wide(request.file_name);
  auto filter_name = platform::to_wide(request.filter_name);
  auto extension = platform::to_wide(request.extension);
  auto pattern = L"*." + extension;
  COMDLG_FILTERSPEC filter{filter_name.c_str(), pattern.c_str()};
  dialog->SetTitle(title.c_str());
  dialog->SetFileTypes(1, &filter);
  dialog->SetDefaultExtension(extension.c_str());
  dialog->SetFileName(name.c_str());
  hr = dialog->Show(nullptr);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>{};
  if (FAILED(hr)) return failed("Show", hr);

  com_ptr<IShellItem> item;
  hr = dialog->GetResult(&item.p);
  if (FAILED(hr)) return failed("GetResult", hr);
  PWSTR path = nullptr;
  hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(hr) || !path) return failed("GetDisplayName", hr);
  std::string chosen = platform::to_utf8(path);
  ::CoTaskMemFree(path);
  return std::optional<std::string>{std::move(chosen)};
}

}  // namespace

Result<std::optional<std::string>> NativeDialogs::save_file(const SaveFileRequest& request) {
  return run_save_dialog(request);
}

Result<std::optional<std::string>> NativeDialogs::pick_folder(const std::string& title) {
  auto chosen = run_picker(title, FOS_PICKFOLDERS);
  if (!chosen) return std::move(chosen).take_error();
  if (chosen->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{chosen->front()};
}

Result<std::vector<std::string>> NativeDialogs::pick_files(const std::string& title) {
  return run_picker(title, FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST);
}

Result<std::vector<std::string>> NativeDialogs::pick_folders(const std::string& title) {
  return run_picker(title, FOS_PICKFOLDERS | FOS_ALLOWMULTISELECT);
}

void MainWindowPickers::use_window(Window* window) {
  std::lock_guard lock(lock_);
  window_ = window;
}

// Runs `call` on the main thread and waits; nothing when the shell has no window.
template <class F>
void MainWindowPickers::on_window(F call) {
  Window* window;
  {
    std::lock_guard lock(lock_);
    window = window_;
  }
  if (!window) return;
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  if (!loop_.post([done, window, call] {
        call(*window);
        done->set_value();
      })) {
    return;
  }
  try {
    future.get();
  } catch (const std::future_error&) {}
}

template <class F>
auto MainWindowPickers::over_window(F pick) {
  bool was_on_top = false;
  on_window([&was_on_top](Window& w) {
    auto on_top = w.always_on_top();
    was_on_top = on_top && *on_top;
    (void)w.set_always_on_top(false);
    (void)w.focus();
  });
  auto result = pick();
  if (was_on_top) on_window([](Window& w) { (void)w.set_always_on_top(true); });
  return result;
}

Result<std::optional<std::string>> MainWindowPickers::pick_folder(const std::string& title) {
  return over_window([&] { return dialogs_.pick_folder(title); });
}

Result<std::vector<std::string>> MainWindowPickers::pick_paths(bool folders, const std::string& title) {
  return over_window([&] { return folders ? dialogs_.pick_folders(title) : dialogs_.pick_files(title); });
}

Result<std::optional<std::string>> MainWindowPickers::save_file(const SaveFileRequest& request) {
  return over_window([&] { return dialogs_.save_file(request); });
}

}  // namespace marsolin::shell
