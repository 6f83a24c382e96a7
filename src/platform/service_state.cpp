#include "platform/service_state.h"

#include <windows.h>

#include "core/strfmt.h"
#include "platform/error.h"
#include "platform/handle.h"

namespace marsolin::platform {
namespace {
struct close_service {
  void operator()(SC_HANDLE h) const { ::CloseServiceHandle(h); }
};
using unique_service = unique_resource<SC_HANDLE, close_service>;
}  // namespace

ServiceRun query_service_run(const std::wstring& name) {
  unique_service manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ServiceRun::not_installed;
  unique_service service(::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
  if (!service) return ServiceRun::not_installed;
  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(service.get(), &status)) return ServiceRun::stopped;
  return status.dwCurrentState == SERVICE_RUNNING ? ServiceRun::running : ServiceRun::stopped;
}

Result<unsigned long> running_service_process(const std::wstring& name) {
  unique_service manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return err(last_error_text());
  unique_service service(::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
  if (!service) return err(last_error_text());
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed)) {
    return err(last_error_text());
  }
  if (status.dwCurrentState != SERVICE_RUNNING || status.dwProcessId == 0) return err("服务未在运行");
  return static_cast<unsigned long>(status.dwProcessId);
}

}  // namespace marsolin::platform
