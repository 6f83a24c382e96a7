#include "platform/registry_tree.h"

#include "platform/error.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

// Deep enough for any real association or menu entry, and a bound on a
// tree that grows while it is read.
constexpr int k_deepest = 64;

// Only what the copy reads: values and sub-key names.
constexpr REGSAM k_read_access = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

Result<RegKey> open_no_link(HKEY parent, const std::wstring& name, REGSAM view = 0) {
  HKEY key = nullptr;
  LSTATUS s = ::RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, k_read_access | view, &key);
  if (s != ERROR_SUCCESS) return err(os_error_text(static_cast<DWORD>(s)));
  return RegKey(key);
}

Result<void> read_into(const RegKey& key, const std::wstring& path, int depth, std::vector<RegKeyCopy>& out) {
  if (depth > k_deepest) return err("注册表项层级过深: " + to_utf8(path));
  RegKeyCopy copy{path, {}};
  auto names = key.value_names();
  if (!names) return std::move(names).take_error();
  for (const auto& name : *names) {
    RegValueCopy value{name, REG_NONE, {}};
    DWORD type = REG_NONE;
    auto data = key.read_value(name, &type);
    if (!data) return err("读取注册表值失败 " + to_utf8(name) + ": " + data.error());
    value.type = type;
    if (value.type == REG_LINK) return err("注册表项是链接，已拒绝备份: " + to_utf8(path));
    value.data = std::move(*data);
    copy.values.push_back(std::move(value));
  }
  out.push_back(std::move(copy));
  auto subkeys = key.subkey_names();
  if (!subkeys) return std::move(subkeys).take_error();
  for (const auto& name : *subkeys) {
    auto child = open_no_link(key.get(), name);
    auto child_path = path.empty() ? name : path + L"\\" + name;
    if (!child) return err("打开注册表项失败 " + to_utf8(child_path) + ": " + child.error());
    if (auto read = read_into(*child, child_path, depth + 1, out); !read) return read;
  }
  return ok();
}

// What a key is opened with on the way down, and where values are written.
constexpr REGSAM k_pass_access = KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM k_write_access = k_pass_access | KEY_SET_VALUE;

// A key opened as itself (REG_OPTION_OPEN_LINK) is a link when it holds
// the value that names the link's target.
bool is_link_key(HKEY key) {
  DWORD type = REG_NONE;
  return ::RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
         type == REG_LINK;
}

std::vector<std::wstring> key_names(const std::wstring& path) {
  std::vector<std::wstring> names;
  std::size_t at = 0;
  while (at <= path.size() && !path.empty()) {
    std::size_t end = path.find(L'\\', at);
    if (end == std::wstring::npos) end = path.size();
    names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::wstring joined(const std::wstring& path, const std::wstring& name) {
  return path.empty() ? name : path + L"\\" + name;
}

// The key `name` inside `parent`, made when missing: the name itself, never
// where a link standing there leads.
Result<RegKey> make_no_link(HKEY parent, const std::wstring& name, REGSAM access, const std::wstring& shown) {
  if (name.empty() || name.find(L'\0') != std::wstring::npos) return err("注册表项名无效: " + to_utf8(shown));
  HKEY key = nullptr;
  LSTATUS s = ::RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE | REG_OPTION_OPEN_LINK,
                                access, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS)
    return err("创建注册表项失败 " + to_utf8(shown) + ": " + os_error_text(static_cast<DWORD>(s)));
  RegKey made(key);
  if (is_link_key(key)) return err("注册表项是链接，已拒绝写入: " + to_utf8(shown));
  return made;
}

Result<void> set_value(HKEY key, const RegValueCopy& value, const std::wstring& shown) {
  auto named = [&] {
    std::string text = to_utf8(shown);
    if (!value.name.empty()) text.append(" ").append(to_utf8(value.name));
    return text;
  };
  if (value.type == REG_LINK) return err("注册表值是链接，已拒绝写入: " + named());
  if (value.name.find(L'\0') != std::wstring::npos) return err("注册表值名无效: " + named());
  // The system counts a text's closing NUL that lies just past the bytes
  // given: something else lies there, so what is stored is the bytes alone.
  std::vector<std::uint8_t> bytes = value.data;
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
  LSTATUS s =
      ::RegSetValueExW(key, value.name.c_str(), 0, value.type, bytes.data(), static_cast<DWORD>(value.data.size()));
  if (s != ERROR_SUCCESS) return err("写入注册表值失败 " + named() + ": " + os_error_text(static_cast<DWORD>(s)));
  return ok();
}

}  // namespace

Result<std::vector<RegKeyCopy>> read_key_tree(HKEY root, const std::wstring& subkey, REGSAM view) {
  auto top = open_no_link(root, subkey, view);
  if (!top) return std::move(top).take_error();
  std::vector<RegKeyCopy> out;
  if (auto read = read_into(*top, std::wstring(), 0, out); !read) return std::move(read).take_error();
  return out;
}

Result<void> write_key_tree(HKEY root, const std::wstring& subkey, const std::vector<RegKeyCopy>& keys, REGSAM view) {
  auto names = key_names(subkey);
  if (names.empty()) return err("注册表项名无效: " + to_utf8(subkey));
  RegKey top;
  std::wstring shown;
  for (std::size_t i = 0; i < names.size(); ++i) {
    shown = joined(shown, names[i]);
    auto next = make_no_link(top ? top.get() : root, names[i],
                             (i + 1 == names.size() ? k_write_access : k_pass_access) | view, shown);
    if (!next) return std::move(next).take_error();
    top = std::move(*next);
  }
  for (const auto& key : keys) {
    RegKey below;
    std::wstring at = subkey;
    for (const auto& name : key_names(key.path)) {
      at = joined(at, name);
      auto next = make_no_link(below ? below.get() : top.get(), name, k_write_access | view, at);
      if (!next) return std::move(next).take_error();
      below = std::move(*next);
    }
    for (const auto& value : key.values) {
      if (auto set = set_value(below ? below.get() : top.get(), value, at); !set) return set;
    }
  }
  return ok();
}

}  // namespace marsolin::platform
