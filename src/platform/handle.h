#pragma once
// One move-only owner for every Win32 resource: null and INVALID_HANDLE_VALUE
// both count as empty, and nothing raw outlives the function that opened it.
#include <windows.h>

#include <utility>

namespace marsolin::platform {

template <class T, class Close>
class unique_resource {
 public:
  unique_resource() = default;
  explicit unique_resource(T value) : value_(value) {}
  ~unique_resource() { reset(); }
  unique_resource(unique_resource&& other) noexcept : value_(std::exchange(other.value_, T{})) {}
  unique_resource& operator=(unique_resource&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, T{}));
    return *this;
  }
  unique_resource(const unique_resource&) = delete;
  unique_resource& operator=(const unique_resource&) = delete;

  T get() const { return value_; }
  explicit operator bool() const { return valid(value_); }
  T* put() {
    reset();
    return &value_;
  }
  T release() { return std::exchange(value_, T{}); }
  void reset(T value = T{}) {
    if (valid(value_)) Close{}(value_);
    value_ = value;
  }

 private:
  static bool valid(T v) {
    if constexpr (std::is_same_v<T, HANDLE>) {
      return v != nullptr && v != INVALID_HANDLE_VALUE;
    } else {
      return v != T{};
    }
  }
  T value_{};
};

struct close_handle {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
struct close_find {
  void operator()(HANDLE h) const { ::FindClose(h); }
};
struct close_hkey {
  void operator()(HKEY k) const { ::RegCloseKey(k); }
};
struct free_library {
  void operator()(HMODULE m) const { ::FreeLibrary(m); }
};
struct local_free {
  void operator()(HLOCAL p) const { ::LocalFree(p); }
};

using unique_handle = unique_resource<HANDLE, close_handle>;
using unique_find = unique_resource<HANDLE, close_find>;
using unique_hkey = unique_resource<HKEY, close_hkey>;
using unique_module = unique_resource<HMODULE, free_library>;
using unique_local = unique_resource<HLOCAL, local_free>;

}  // namespace marsolin::platform
