#include "platform/service_state.h"

#include <windows.h>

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

}  // namespace marsolin::platform
