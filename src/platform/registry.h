#pragma once
// Registry keys as owned values; reads answer Result so a missing key or
// value is an ordinary outcome, not an exception.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/handle.h"

namespace marsolin::platform {

// What a listing does with one entry it cannot read (any failure but the
// end of the list, after a name or data too long for the buffer was tried
// again with a larger one): fail the whole listing, or leave that entry out
// and go on, logging once per listing how many were left out.
enum class OddEntries { fail, skip };

class RegKey {
 public:
  RegKey() = default;
  explicit RegKey(HKEY owned) : key_(owned) {}

  // `access` may carry KEY_WOW64_64KEY / KEY_WOW64_32KEY for a registry view.
  // `status` (optional) receives the system's code, so a caller can tell a
  // missing key (2, 3) from one it may not open.
  static Result<RegKey> open(HKEY root, const std::wstring& subkey, REGSAM access = KEY_READ,
                             LSTATUS* status = nullptr);
  static Result<RegKey> create(HKEY root, const std::wstring& subkey, REGSAM access = KEY_READ | KEY_WRITE);

  HKEY get() const { return key_.get(); }
  explicit operator bool() const { return static_cast<bool>(key_); }

  Result<std::wstring> read_string(const std::wstring& name) const;  // REG_SZ and REG_EXPAND_SZ, unexpanded
  Result<std::uint32_t> read_dword(const std::wstring& name) const;  // REG_DWORD or REG_DWORD_BIG_ENDIAN
  Result<std::uint64_t> read_qword(const std::wstring& name) const;
  Result<std::vector<std::wstring>> read_multi_string(const std::wstring& name) const;
  // Any text value as one text: REG_SZ and REG_EXPAND_SZ unexpanded,
  // REG_MULTI_SZ with a line break between its strings; trailing NULs dropped.
  // Other types are not text (ERROR_INVALID_DATATYPE).
  Result<std::wstring> read_text(const std::wstring& name) const;
  Result<std::vector<std::uint8_t>> read_binary(const std::wstring& name) const;
  // Any value's bytes as stored, with its type.
  Result<std::vector<std::uint8_t>> read_value(const std::wstring& name, DWORD* type) const {
    return read_raw(name, type);
  }
  bool has_value(const std::wstring& name) const;

  Result<void> write_string(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) const;
  Result<void> write_dword(const std::wstring& name, std::uint32_t value) const;
  Result<void> delete_value(const std::wstring& name) const;

  // Deletes the sub-key `name` of this key with its whole subtree (the key
  // needs write access); the system's text when it cannot.
  Result<void> delete_subtree(const std::wstring& name) const;

  // Scans pass OddEntries::skip, so one odd name costs only that name; a
  // caller that must see every entry (to empty a key) keeps the default.
  Result<std::vector<std::wstring>> subkey_names(OddEntries odd = OddEntries::fail) const;
  Result<std::vector<std::wstring>> value_names(OddEntries odd = OddEntries::fail) const;

 private:
  Result<std::vector<std::uint8_t>> read_raw(const std::wstring& name, DWORD* type) const;
  unique_hkey key_;
};

// Registry names are at most 16383 units; a listing's name buffer grows
// past what the key reported only up to this, where more room cannot help.
inline constexpr std::size_t k_longest_registry_name = 32768;

// How far past the count a key reported a listing may go (entries added
// while it runs) before it is taken as one that does not end.
inline constexpr std::size_t k_listing_margin = 4096;

// The loop behind every listing: `read(i)` answers for entry i as
// RegEnumKeyExW / RegEnumValueW do, `grow()` enlarges its buffers after
// ERROR_MORE_DATA (false when they are as large as they may get), `take()`
// keeps the entry just read; `reported` is the count the key gave. Skip mode
// leaves out only what one entry can answer; a status of the whole key (it
// was deleted, the handle is bad) ends the listing with its error. Answers
// how many entries were left out.
Result<std::size_t> walk_listing(OddEntries odd, std::size_t reported, const std::function<LSTATUS(DWORD)>& read,
                                 const std::function<bool()>& grow, const std::function<void()>& take);

// Deletes one key below `parent` in the caller's own view, never its
// sub-keys (a key that has some stays, and the system says why); the
// system's code, 0 when deleted.
LSTATUS delete_key(HKEY parent, const std::wstring& subkey);

// Deletes a key with its whole subtree.
Result<void> delete_key_tree(HKEY root, const std::wstring& subkey, REGSAM view = 0);

}  // namespace marsolin::platform
