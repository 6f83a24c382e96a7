#pragma once
// Whether a service runs, as the local service control manager says.
#include <string>

#include "core/result.h"

namespace marsolin::platform {

enum class ServiceRun { running, stopped, not_installed };

// Not installed when the manager or the service cannot be opened; stopped
// when its status cannot be read or it is anything but running (starting,
// stopping and paused included).
ServiceRun query_service_run(const std::wstring& name);

// The id of the process the service manager runs the service in; an error
// when it is not installed or not running.
Result<unsigned long> running_service_process(const std::wstring& name);

}  // namespace marsolin::platform
