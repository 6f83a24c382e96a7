#include "platform/named_lock.h"

#include <windows.h>

namespace marsolin::platform {

std::optional<NamedLock> NamedLock::try_take(const std::wstring& name) {
  unique_handle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mutex) return std::nullopt;
  DWORD waited = ::WaitForSingleObject(mutex.get(), 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return std::nullopt;
  return NamedLock(std::move(mutex));
}

NamedLock::~NamedLock() {
  if (mutex_) ::ReleaseMutex(mutex_.get());
}

}  // namespace marsolin::platform
