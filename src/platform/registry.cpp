#include "platform/registry.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "platform/error.h"

namespace marsolin::platform {
namespace {

Result<void> check(LSTATUS status) {
  if (status != ERROR_SUCCESS) return err(os_error_text(static_cast<DWORD>(status)));
  return ok();
}

std::wstring from_utf16_bytes(const std::vector<std::uint8_t>& bytes) {
  std::wstring s(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  while (!s.empty() && s.back() == L'\0') s.pop_back();
  return s;
}

}  // namespace

Result<RegKey> RegKey::open(HKEY root, const std::wstring& subkey, REGSAM access, LSTATUS* status) {
  HKEY key = nullptr;
  LSTATUS s = ::RegOpenKeyExW(root, subkey.c_str(), 0, access, &key);
  if (status) *status = s;
  auto r = check(s);
  if (!r) return std::move(r).take_error();
  return RegKey(key);
}

Result<RegKey> RegKey::create(HKEY root, const std::wstring& subkey, REGSAM access) {
  HKEY key = nullptr;
  auto r = check(
      ::RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr));
  if (!r) return std::move(r).take_error();
  return RegKey(key);
}

Result<std::vector<std::uint8_t>> RegKey::read_raw(const std::wstring& name, DWORD* type) const {
  // The value can grow between the size query and the read: retry.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    auto r = check(::RegQueryValueExW(key_.get(), name.c_str(), nullptr, type, nullptr, &size));
    if (!r) return std::move(r).take_error();
    std::vector<std::uint8_t> data(size);
    LSTATUS s = ::RegQueryValueExW(key_.get(), name.c_str(), nullptr, type, data.data(), &size);
    if (s == ERROR_MORE_DATA) continue;
    auto rr = check(s);
    if (!rr) return std::move(rr).take_error();
    data.resize(size);
    return data;
  }
  return err(os_error_text(ERROR_MORE_DATA));
}

Result<std::wstring> RegKey::read_string(const std::wstring& name) const {
  DWORD type = 0;
  auto data = read_raw(name, &type);
  if (!data) return std::move(data).take_error();
  if (type != REG_SZ && type != REG_EXPAND_SZ) return err(os_error_text(ERROR_INVALID_DATATYPE));
  return from_utf16_bytes(*data);
}

Result<std::uint32_t> RegKey::read_dword(const std::wstring& name) const {
  DWORD type = 0;
  auto data = read_raw(name, &type);
  if (!data) return std::move(data).take_error();
  if ((type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN) || data->size() < 4) {
    return err(os_error_text(ERROR_INVALID_DATATYPE));
  }
  const auto* b = data->data();
  if (type == REG_DWORD_BIG_ENDIAN) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  }
  std::uint32_t v = 0;
  std::memcpy(&v, b, 4);
  return v;
}

Result<std::uint64_t> RegKey::read_qword(const std::wstring& name) const {
  DWORD type = 0;
  auto data = read_raw(name, &type);
  if (!data) return std::move(data).take_error();
  if (type != REG_QWORD || data->size() < 8) return err(os_error_text(ERROR_INVALID_DATATYPE));
  std::uint64_t v = 0;
  std::memcpy(&v, data->data(), 8);
  return v;
}

Result<std::vector<std::wstring>> RegKey::read_multi_string(const std::wstring& name) const {
  DWORD type = 0;
  auto data = read_raw(name, &type);
  if (!data) return std::move(data).take_error();
  if (type != REG_MULTI_SZ) return err(os_error_text(ERROR_INVALID_DATATYPE));
  std::wstring all(reinterpret_cast<const wchar_t*>(data->data()), data->size() / sizeof(wchar_t));
  std::vector<std::wstring> out;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find(L'\0', start);
    if (end == std::wstring::npos) end = all.size();
    if (end == start) break;  // the empty string ends the list
    out.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return out;
}

Result<std::wstring> RegKey::read_text(const std::wstring& name) const {
  DWORD type = 0;
  auto data = read_raw(name, &type);
  if (!data) return std::move(data).take_error();
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
    return err(os_error_text(ERROR_INVALID_DATATYPE));
  std::wstring text = from_utf16_bytes(*data);
  if (type == REG_MULTI_SZ) std::replace(text.begin(), text.end(), L'\0', L'\n');
  return text;
}

Result<std::vector<std::uint8_t>> RegKey::read_binary(const std::wstring& name) const {
  DWORD type = 0;
  return read_raw(name, &type);
}

bool RegKey::has_value(const std::wstring& name) const {
  return ::RegQueryValueExW(key_.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

Result<void> RegKey::write_string(const std::wstring& name, const std::wstring& value, DWORD type) const {
  auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return check(
      ::RegSetValueExW(key_.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()), bytes));
}

Result<void> RegKey::write_dword(const std::wstring& name, std::uint32_t value) const {
  return check(
      ::RegSetValueExW(key_.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value));
}

Result<void> RegKey::delete_value(const std::wstring& name) const {
  return check(::RegDeleteValueW(key_.get(), name.c_str()));
}

namespace {

const diag::Logger g_log("varnwick_lib::platform::registry");

constexpr int k_grow_attempts = 4;

Result<std::vector<std::wstring>> list_names(DWORD count, DWORD longest, OddEntries odd,
                                             const std::function<LSTATUS(DWORD, wchar_t*, DWORD*)>& enum_one) {
  std::vector<std::wstring> out;
  std::wstring name(std::size_t{longest} + 1, L'\0');
  DWORD len = 0;
  auto read = [&](DWORD i) {
    len = static_cast<DWORD>(name.size());
    return enum_one(i, name.data(), &len);
  };
  auto grow = [&] {
    if (name.size() >= k_longest_registry_name) return false;
    name.resize(std::min(name.size() * 2 + 256, k_longest_registry_name));
    return true;
  };
  auto skipped = walk_listing(odd, count, read, grow, [&] { out.emplace_back(name.data(), len); });
  if (!skipped) return std::move(skipped).take_error();
  return out;
}

bool is_entry_status(LSTATUS s) {
  // What one entry's name or data can answer; anything else (a deleted key,
  // a closed handle, an unreadable hive) answers alike at every index.
  switch (s) {
    case ERROR_MORE_DATA:
    case ERROR_INVALID_DATA:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_UNICODE_TRANSLATION: return true;
    default: return false;
  }
}

}  // namespace

Result<std::size_t> walk_listing(OddEntries odd, std::size_t reported, const std::function<LSTATUS(DWORD)>& read,
                                 const std::function<bool()>& grow, const std::function<void()>& take) {
  std::size_t skipped = 0;
  LSTATUS last_odd = ERROR_SUCCESS;
  // Entries added while the listing runs may push it past the count the key
  // reported, but never without end.
  const std::size_t last = reported + k_listing_margin;
  for (DWORD i = 0;; ++i) {
    if (i > last) return err("注册表列举超过该项报告的 " + std::to_string(reported) + " 个条目仍未结束");
    LSTATUS s = read(i);
    // A name or data written since the size query can be longer.
    for (int attempt = 0; s == ERROR_MORE_DATA && attempt < k_grow_attempts && grow(); ++attempt) s = read(i);
    if (s == ERROR_NO_MORE_ITEMS) break;
    if (s == ERROR_SUCCESS) {
      take();
      continue;
    }
    if (odd == OddEntries::fail || !is_entry_status(s)) return err(os_error_text(static_cast<DWORD>(s)));
    ++skipped;
    last_odd = s;
  }
  if (skipped > 0) {
    g_log.warn("注册表列举时跳过了 {} 个无法读取的项: {}", skipped, os_error_text(static_cast<DWORD>(last_odd)));
  }
  return skipped;
}

Result<std::vector<std::wstring>> RegKey::subkey_names(OddEntries odd) const {
  DWORD count = 0;
  DWORD longest = 0;
  auto r = check(::RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr));
  if (!r) return std::move(r).take_error();
  return list_names(count, longest, odd, [this](DWORD i, wchar_t* buf, DWORD* len) {
    return ::RegEnumKeyExW(key_.get(), i, buf, len, nullptr, nullptr, nullptr, nullptr);
  });
}

Result<std::vector<std::wstring>> RegKey::value_names(OddEntries odd) const {
  DWORD count = 0;
  DWORD longest = 0;
  auto r = check(::RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest,
                                    nullptr, nullptr, nullptr));
  if (!r) return std::move(r).take_error();
  return list_names(count, longest, odd, [this](DWORD i, wchar_t* buf, DWORD* len) {
    return ::RegEnumValueW(key_.get(), i, buf, len, nullptr, nullptr, nullptr, nullptr);
  });
}

LSTATUS delete_key(HKEY parent, const std::wstring& subkey) {
  if (subkey.empty()) return ERROR_INVALID_PARAMETER;  // never the parent itself
  return ::RegDeleteKeyExW(parent, subkey.c_str(), 0, 0);
}

Result<void> RegKey::delete_subtree(const std::wstring& name) const {
  // Never the key's own content: an empty name, or one a NUL would end
  // early, would empty this key itself.
  if (name.empty() || name.find(L'\0') != std::wstring::npos) return err(os_error_text(ERROR_INVALID_PARAMETER));
  return check(::RegDeleteTreeW(key_.get(), name.c_str()));
}

Result<void> delete_key_tree(HKEY root, const std::wstring& subkey, REGSAM view) {
  // Never the root itself, also not through a name a NUL ends early.
  if (subkey.empty() || subkey.find(L'\0') != std::wstring::npos) return err(os_error_text(ERROR_INVALID_PARAMETER));
  auto parent_end = subkey.find_last_of(L'\\');
  std::wstring parent = parent_end == std::wstring::npos ? std::wstring() : subkey.substr(0, parent_end);
  std::wstring leaf = parent_end == std::wstring::npos ? subkey : subkey.substr(parent_end + 1);
  HKEY parent_key = nullptr;
  auto r = check(::RegOpenKeyExW(root, parent.c_str(), 0, KEY_READ | KEY_WRITE | view, &parent_key));
  if (!r) return r;
  unique_hkey owner(parent_key);
  return check(::RegDeleteTreeW(parent_key, leaf.c_str()));
}

}  // namespace marsolin::platform
