#pragma once
// Registry values with their type and raw data, for callers that must keep
// a value exactly as it was (to list it as the system holds it, or to put
// it back byte for byte).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/registry.h"

namespace marsolin::platform {

struct RegValue {
  std::wstring name;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// Every value of the key in enumeration order; a value that cannot be read
// (after a longer name or data was tried again with larger buffers) is left
// out and the rest listed. An error only when the key cannot be queried.
Result<std::vector<RegValue>> list_values(const RegKey& key);

// One value as stored; the system's text when it is absent or unreadable.
Result<RegValue> read_value(const RegKey& key, const std::wstring& name);

// A REG_DWORD (or REG_DWORD_BIG_ENDIAN, read big-endian) of exactly four
// bytes; the system's text when it is absent or of another type or size.
Result<std::uint32_t> read_exact_dword(const RegKey& key, const std::wstring& name);

// Writes the value with exactly this type and data.
Result<void> write_value(const RegKey& key, const RegValue& value);

}  // namespace marsolin::platform
