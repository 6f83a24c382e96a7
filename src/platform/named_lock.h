#pragma once
// A lock shared by every process of the session: a named mutex, owned by
// the thread that took it. A holder that died leaves it abandoned, which
// counts as free, so work it left half-done can be taken over.
#include <optional>
#include <string>

#include "platform/handle.h"

namespace marsolin::platform {

class NamedLock {
 public:
  // None while another thread or process holds it (or holds it with rights
  // this process cannot open).
  static std::optional<NamedLock> try_take(const std::wstring& name);
  NamedLock(NamedLock&&) noexcept = default;
  NamedLock& operator=(NamedLock&&) = delete;
  ~NamedLock();

 private:
  explicit NamedLock(unique_handle mutex) : mutex_(std::move(mutex)) {}
  unique_handle mutex_;
};

}  // namespace marsolin::platform
