#include "migration/custom_folders.h"

#include <chrono>

#include "cleaner/path_judge.h"
#include "cleaner/store_file.h"
#include "core/siphash.h"
#include "core/strfmt.h"
#include "core/utf8.h"
#include "migration/builtin_folders.h"
#include "migration/protected_sources.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace marsolin::migration {
namespace {

std::uint64_t system_nanos() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ns.count() < 0 ? 0 : static_cast<std::uint64_t>(ns.count());
}

// `n` is `folder` or lies below it.
bool at_or_below(std::string_view n, std::string_view folder) {
  return n == folder || (n.size() > folder.size() && n.starts_with(folder) && n[folder.size()] == '\\');
}

std::string folders_text(const std::vector<CustomFolder>& folders) {
  Json list = Json::array();
  for (const auto& f : folders) list.push_back(custom_folder_json(f));
  return list.dump(2);
}

}  // namespace

Json custom_folder_json(const CustomFolder& f) {
  Json j = Json::object();
  j["id"] = f.id;
  j["name"] = f.name;
  j["path"] = f.path;
  return j;
}

std::string normalize_folder_path(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  std::string out(path);
  for (auto& c : out) {
    if (c == '/') c = '\\';
  }
  return platform::lower_full(out);
}

std::string new_custom_folder_id(std::string_view path, std::uint64_t unix_nanos) {
  SipHasher13 h;
  h.write(path);
  h.write(std::string_view("\xff", 1));
  char time[16] = {};
  for (int i = 0; i < 8; ++i) time[i] = static_cast<char>((unix_nanos >> (8 * i)) & 0xff);
  h.write(std::string_view(time, sizeof time));
  std::uint64_t v = h.finish();
  std::string hex;
  do {
    hex.insert(hex.begin(), "0123456789abcdef"[v & 0xf]);
    v >>= 4;
  } while (v != 0);
  return "custom_" + hex;
}

std::string custom_folder_name(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
  auto cut = rest.find_last_of("\\/");
  std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  // A drive ("D:"), a climb or nothing at all names no folder of its own.
  bool drive = last.size() == 2 && last[1] == ':';
  if (last.empty() || last == "." || last == ".." || drive) return std::string(path);
  return std::string(last);
}

Result<std::vector<CustomFolder>> parse_custom_folders(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const std::exception& e) {
    return err(e.what());
  }
  if (!doc.is_array()) return err("不是列表");
  std::vector<CustomFolder> out;
  for (const auto& item : doc) {
    if (!item.is_object()) return err("条目不是对象");
    CustomFolder f;
    for (auto [key, field] : {std::pair{"id", &f.id}, std::pair{"name", &f.name}, std::pair{"path", &f.path}}) {
      auto it = item.find(key);
      if (it == item.end() || !it->is_string()) return err(std::string("条目缺少文本字段 ") + key);
      *field = it->get<std::string>();
    }
    out.push_back(std::move(f));
  }
  return out;
}

CustomFolders::CustomFolders(std::filesystem::path data_dir, Clock clock)
    : dir_(std::move(data_dir)), clock_(clock ? std::move(clock) : Clock(system_nanos)) {}

std::filesystem::path CustomFolders::file() const {
  return dir_ / platform::to_wide(std::string(k_custom_folders_file));
}

namespace {

const cleaner::StoreFormat<std::vector<CustomFolder>> k_format{
    "自定义目录", [](std::string_view text) { return parse_custom_folders(text); }, folders_text};

}  // namespace

Result<std::vector<CustomFolder>> CustomFolders::load() const { return cleaner::load_store(file(), k_format); }

Result<void> CustomFolders::save(const std::vector<CustomFolder>& folders) const {
  return cleaner::save_store(file(), k_format, folders);
}

std::optional<std::string> custom_folder_refusal(std::string_view path, const SourceRules& rules) {
  const std::string n = normalize_folder_path(path);
  for (std::string_view root : {"c:", "c:\\users", "c:\\windows", "c:\\program files", "c:\\program files (x86)"}) {
    if (n == root) return "这是系统根目录，不能整个搬走";
  }
  for (std::string_view system :
       {"c:\\windows", "c:\\program files\\windowsapps", "c:\\programdata\\microsoft\\windows", "c:\\$recycle.bin",
        "c:\\recovery", "c:\\system volume information"}) {
    if (at_or_below(n, system)) return "这是 Windows 系统目录，搬走会导致系统无法正常运行";
  }
  if (auto refused = source_place_refusal(path, rules)) return refused;
  if (auto profile = platform::environment_text(L"USERPROFILE"); profile && normalize_folder_path(*profile) == n) {
    return "这是用户主目录，请选择它下面的具体文件夹";
  }
  for (const auto& row : builtin_folders()) {
    auto expanded = expand_folder_placeholders(row.path_template);
    if (!expanded) continue;
    std::string b = normalize_folder_path(platform::to_utf8(expanded->native()));
    if (at_or_below(n, b) || at_or_below(b, n)) {
      return strfmt("这个目录已经由内置的「{}」覆盖，不用重复添加", row.name);
    }
  }
  return std::nullopt;
}

Result<void> CustomFolders::add(const std::string& path) const {
  if (!platform::folder_behind(platform::to_wide(path))) return err("路径不存在或不是文件夹：" + path);
  if (auto refused = custom_folder_refusal(path, read_source_rules())) return err(std::move(*refused));
  const std::string n = normalize_folder_path(path);
  auto held = cleaner::lock_store(file(), k_format.what);
  if (!held) return std::move(held).take_error();
  auto folders = load();
  if (!folders) return std::move(folders).take_error();
  for (const auto& f : *folders) {
    if (normalize_folder_path(f.path) == n) return err("这个目录已经在列表里了");
  }
  folders->push_back(CustomFolder{new_custom_folder_id(path, clock_()), custom_folder_name(path), path});
  return save(*folders);
}

Result<void> CustomFolders::remove(std::string_view id) const {
  auto held = cleaner::lock_store(file(), k_format.what);
  if (!held) return std::move(held).take_error();
  auto folders = load();
  if (!folders) return std::move(folders).take_error();
  if (std::erase_if(*folders, [&](const CustomFolder& f) { return f.id == id; }) == 0) {
    return err("没找到这个自定义目录");
  }
  return save(*folders);
}

}  // namespace marsolin::migration
