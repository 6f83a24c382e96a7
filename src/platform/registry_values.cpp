#include "platform/registry_values.h"

#include <algorithm>

#include "platform/error.h"

namespace marsolin::platform {

Result<std::vector<RegValue>> list_values(const RegKey& key) {
  DWORD count = 0;
  DWORD longest_name = 0;
  DWORD longest_data = 0;
  LSTATUS s = ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest_name,
                                 &longest_data, nullptr, nullptr);
  if (s != ERROR_SUCCESS) return err(os_error_text(static_cast<DWORD>(s)));
  // Data has no bound like names: it grows to the size the system asks for.
  std::vector<RegValue> out;
  std::wstring name(std::size_t{longest_name} + 1, L'\0');
  std::vector<std::uint8_t> data(std::size_t{longest_data} + 2);
  DWORD name_len = 0;
  DWORD data_len = 0;
  DWORD type = REG_NONE;
  auto read = [&](DWORD i) {
    name_len = static_cast<DWORD>(name.size());
    data_len = static_cast<DWORD>(data.size());
    type = REG_NONE;
    return ::RegEnumValueW(key.get(), i, name.data(), &name_len, nullptr, &type, data.data(), &data_len);
  };
  auto grow = [&] {
    // ERROR_MORE_DATA does not say which buffer was short: grow both.
    name.resize(std::max(name.size(), std::min(name.size() * 2 + 256, k_longest_registry_name)));
    data.resize(std::max<std::size_t>(data.size() * 2, std::size_t{data_len} + 2));
    return true;
  };
  auto take = [&] {
    out.push_back(
        {std::wstring(name.data(), name_len), type, std::vector<std::uint8_t>(data.begin(), data.begin() + data_len)});
  };
  auto listed = walk_listing(OddEntries::skip, count, read, grow, take);
  if (!listed) return std::move(listed).take_error();
  return out;
}

Result<RegValue> read_value(const RegKey& key, const std::wstring& name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS s = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (s != ERROR_SUCCESS) return err(os_error_text(static_cast<DWORD>(s)));
    RegValue value{name, type, std::vector<std::uint8_t>(size)};
    s = ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, value.data.data(), &size);
    if (s == ERROR_MORE_DATA) continue;
    if (s != ERROR_SUCCESS) return err(os_error_text(static_cast<DWORD>(s)));
    value.type = type;
    value.data.resize(size);
    return value;
  }
  return err(os_error_text(ERROR_MORE_DATA));
}

Result<std::uint32_t> read_exact_dword(const RegKey& key, const std::wstring& name) {
  auto value = read_value(key, name);
  if (!value) return std::move(value).take_error();
  if (value->data.size() != 4 || (value->type != REG_DWORD && value->type != REG_DWORD_BIG_ENDIAN)) {
    return err(os_error_text(ERROR_INVALID_DATATYPE));
  }
  const auto* b = value->data.data();
  if (value->type == REG_DWORD_BIG_ENDIAN) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  }
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}

Result<void> write_value(const RegKey& key, const RegValue& value) {
  LSTATUS s = ::RegSetValueExW(key.get(), value.name.c_str(), 0, value.type,
                               value.data.empty() ? nullptr : value.data.data(), static_cast<DWORD>(value.data.size()));
  if (s != ERROR_SUCCESS) return err(os_error_text(static_cast<DWORD>(s)));
  return ok();
}

}  // namespace marsolin::platform
