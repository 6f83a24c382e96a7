#include "platform/registry_tree.h"

#include "platform/error.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

// Deep enough for any real association or menu entry, and a bound on a
// tree that grows while it is read.
constexpr int k_deepest = 64;

Result<RegKey> open_no_link(HKEY parent, const std::wstring& name, REGSAM view = 0) {
  HKEY key = nullptr;
  LSTATUS s = ::RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | view, &key);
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
    auto data = key.read_value(name, &value.type);
    if (!data) return err("读取注册表值失败 " + to_utf8(name) + ": " + data.error());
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

}  // namespace

Result<std::vector<RegKeyCopy>> read_key_tree(HKEY root, const std::wstring& subkey, REGSAM view) {
  auto top = open_no_link(root, subkey, view);
  if (!top) return std::move(top).take_error();
  std::vector<RegKeyCopy> out;
  if (auto read = read_into(*top, std::wstring(), 0, out); !read) return std::move(read).take_error();
  return out;
}

}  // namespace marsolin::platform
