#include "scanner/registry/shell_icon_backup.h"

#include <algorithm>

#include "cleaner/path_judge.h"
#include "core/json.h"
#include "platform/case_fold.h"
#include "platform/descriptor_writers.h"
#include "platform/files.h"
#include "platform/key_security.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "platform/user_sid.h"
#include "platform/walk.h"
#include "scanner/registry/reg_text.h"
#include "scanner/registry/residue_backup.h"
#include "scanner/registry/shell_icon_access.h"
#include "scanner/registry/reg_file.h"
#include "scanner/registry/shell_icon_rules.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Result<std::optional<std::string>> optional_text_field(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return err(std::string("invalid type of ") + key);
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> required_text_field(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return err(std::string("missing field `") + key + "`");
  if (!it->is_string()) return err(std::string("invalid type of ") + key);
  return it->get<std::string>();
}

std::string text_of(const fs::path& path) { return platform::to_utf8(path.wstring()); }

std::wstring compare_form(const fs::path& path) { return platform::lower_full(std::wstring_view(path.native())); }

bool same_target(const ShellIconTarget& a, const ShellIconTarget& b) {
  return a.clsid == b.clsid && a.hive == b.hive && a.registry_view == b.registry_view && a.entry_kind == b.entry_kind;
}

// Why the bytes are no export of the target's key, if they are not.
std::optional<std::string> export_problem(std::string_view bytes, const ShellIconTarget& target) {
  return reg_file_problem(bytes, shell_icon_key_path(target), target.registry_view == "32");
}

// The bytes of a backup file: one that is empty or cannot be read holds no copy.
Result<std::string> read_backup_file(const fs::path& file) {
  auto bytes = platform::read_file(file);
  if (!bytes) return err("备份文件无法读取: " + bytes.error());
  if (bytes->empty()) return err("备份文件为空");
  return bytes;
}

fs::path record_path_of(const fs::path& reg_path) {
  fs::path json = reg_path;
  json.replace_extension(L"json");
  return json;
}

// Encodes the record; nlohmann refuses texts that are not UTF-8.
Result<std::string> encode(const ShellIconBackup& record) {
  try {
    return backup_record_text(record);
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

}  // namespace

std::string backup_record_text(const ShellIconBackup& record) {
  Json j = Json::object();
  j["target"] = record.target;
  j["backupPath"] = record.backup_path;
  j["aclSddl"] = optional_text(record.acl_sddl);
  j["namespaceAclSddl"] = optional_text(record.namespace_acl_sddl);
  j["navigationPinValue"] = record.navigation_pin_value ? Json(*record.navigation_pin_value) : Json(nullptr);
  j["createdAt"] = record.created_at;
  return j.dump(2);
}

Result<ShellIconBackup> read_backup_record(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return err("不是备份记录");
  auto target_it = j.find("target");
  if (target_it == j.end()) return err("missing field `target`");
  auto target = ShellIconTarget::from_arg(*target_it);
  if (!target) return std::move(target).take_error();
  auto backup_path = required_text_field(j, "backupPath");
  if (!backup_path) return std::move(backup_path).take_error();
  auto created_at = required_text_field(j, "createdAt");
  if (!created_at) return std::move(created_at).take_error();
  auto acl = optional_text_field(j, "aclSddl");
  if (!acl) return std::move(acl).take_error();
  auto namespace_acl = optional_text_field(j, "namespaceAclSddl");
  if (!namespace_acl) return std::move(namespace_acl).take_error();
  std::optional<std::uint32_t> pin;
  if (auto it = j.find("navigationPinValue"); it != j.end() && !it->is_null()) {
    if (!it->is_number_integer()) return err("invalid type of navigationPinValue");
    if (it->is_number_unsigned()) {
      auto v = it->get<std::uint64_t>();
      if (v > 0xFFFFFFFFull) return err("navigationPinValue out of range");
      pin = static_cast<std::uint32_t>(v);
    } else {
      return err("navigationPinValue out of range");
    }
  }
  return ShellIconBackup{
      std::move(*target),    std::move(*backup_path), std::move(*acl), std::move(*namespace_acl), pin,
      std::move(*created_at)};
}

fs::path shell_icon_backup_dir(const fs::path& data_directory) {
  return data_directory / L"reg_backups" / L"shell_icons";
}

fs::path canonical_backup_path(const fs::path& folder, const ShellIconTarget& target) {
  std::string_view clsid = target.clsid;
  while (!clsid.empty() && (clsid.front() == '{' || clsid.front() == '}')) clsid.remove_prefix(1);
  while (!clsid.empty() && (clsid.back() == '{' || clsid.back() == '}')) clsid.remove_suffix(1);
  const char* kind = target.entry_kind == ShellEntryKind::my_computer ? "my_computer" : "navigation_pane";
  std::string name =
      "shell_icon_" + std::string(kind) + "_" + target.hive + "_" + target.registry_view + "_" + std::string(clsid);
  return folder / platform::to_wide(name + ".reg");
}

std::optional<std::string> descriptor_problem(std::string_view sddl, std::string_view hive) {
  constexpr const char* k_refused = "备份中的权限允许其他用户修改该节点，已拒绝恢复";
  auto writers = platform::sddl_writers(sddl);
  if (!writers) return k_refused;
  // CREATOR OWNER stands for whoever makes a sub-key: the program itself.
  static const std::vector<std::string> k_trusted{"S-1-5-18", "S-1-5-32-544",
                                                  "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                                  "S-1-3-0", "S-1-3-4"};
  for (const auto& sid : *writers) {
    if (std::find(k_trusted.begin(), k_trusted.end(), sid) != k_trusted.end()) continue;
    // The user's own hive gives the user nothing new.
    if (hive == "HKCU" && platform::current_user_sid() && sid == *platform::current_user_sid()) continue;
    return k_refused;
  }
  return std::nullopt;
}

std::optional<std::string> record_descriptor_problem(const ShellIconBackup& record) {
  for (const auto* sddl : {&record.acl_sddl, &record.namespace_acl_sddl}) {
    if (!*sddl) continue;
    if (auto problem = descriptor_problem(**sddl, record.target.hive)) return problem;
  }
  return std::nullopt;
}

Result<fs::path> find_tool(const std::shared_ptr<const platform::ToolLookup>& tools, std::wstring_view name) {
  if (tools) return tools->find(name);
  auto system = platform::system_tool_lookup();
  if (!system) return std::move(system).take_error();
  return system->find(name);
}

// ---- listing ---------------------------------------------------------------------

Result<fs::path> ShellIconBackups::folder_for(const ShellIconTarget& target) const {
  if (!places_.machine_folder || users_own(target)) return places_.folder;
  auto home = places_.machine_folder();
  if (!home) return err("无法使用管理员目录: " + home.error());
  return home;
}

bool ShellIconBackups::users_own(const ShellIconTarget& target) const {
  return target.hive == "HKCU" && places_.hkcu_is_users;
}

Result<std::vector<ShellIconBackups::Listed>> ShellIconBackups::list_all(const fs::path& folder) const {
  std::vector<Listed> records;
  if (!platform::is_folder(folder)) return records;
  std::vector<fs::path> files;
  auto outcome = platform::list_folder(folder, [&](const platform::WalkEntry& e) {
    if (e.is_file() && e.fs_path().extension() == L".json") files.push_back(e.fs_path());
    return platform::WalkStep::skip;
  });
  if (!outcome.ok() && outcome.failure) {
    if (outcome.failure->kind == platform::WalkFailureKind::read) {
      return err("读取备份项失败: " + outcome.failure->text);
    }
    return err("读取备份目录失败: " + outcome.failure->text);
  }
  for (const auto& file : files) {
    auto bytes = platform::read_file(file);
    if (!bytes) continue;
    auto record = read_backup_record(*bytes);
    if (!record) continue;
    records.push_back(Listed{std::move(*record), file});
  }
  return records;
}

Result<std::vector<ShellIconBackup>> ShellIconBackups::list(const ShellIconTarget& target) const {
  auto folder = folder_for(target);
  if (!folder) return std::move(folder).take_error();
  return list_in(*folder, target);
}

Result<std::vector<ShellIconBackup>> ShellIconBackups::list_in(const fs::path& folder,
                                                               const ShellIconTarget& target) const {
  auto all = list_all(folder);
  if (!all) return std::move(all).take_error();
  std::vector<ShellIconBackup> records;
  for (auto& listed : *all) {
    if (same_target(listed.record.target, target)) records.push_back(std::move(listed.record));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const ShellIconBackup& a, const ShellIconBackup& b) { return a.created_at < b.created_at; });
  return records;
}

// ---- creating -----------------------------------------------------------------

std::optional<fs::path> ShellIconBackups::own_file(const fs::path& folder, const std::string& backup_path) const {
  fs::path path = platform::to_wide(backup_path);
  if (!path.has_filename() || path.filename() == L"." || path.filename() == L"..") return std::nullopt;
  if (compare_form(path.parent_path()) != compare_form(folder)) return std::nullopt;
  if (!platform::is_plain_file(path)) return std::nullopt;
  return path;
}

std::optional<fs::path> ShellIconBackups::usable_file(const fs::path& folder, const ShellIconTarget& target,
                                                      const std::string& backup_path) const {
  auto file = own_file(folder, backup_path);
  if (!file) return std::nullopt;
  auto bytes = read_backup_file(*file);
  if (!bytes || export_problem(*bytes, target)) return std::nullopt;
  return file;
}

Result<void> ShellIconBackups::reuse_file(const fs::path& from, const fs::path& canonical) const {
  if (compare_form(from) == compare_form(canonical)) return ok();
  const auto places = cleaner::read_protected_places(places_.cleaner);
  if (!platform::path_exists(canonical)) {
    // The old name goes away, so the rename answers to the judge as a removal.
    auto judged = cleaner::judge_path(text_of(from), cleaner::JudgeOperation::remove, places);
    if (!judged.passed()) return err("整理注册表备份失败: " + *judged.refusal);
    if (auto moved = platform::rename_to_new(from, canonical); !moved) {
      return err("整理注册表备份失败: " + moved.error());
    }
    return ok();
  }
  // A file at the canonical name that no record chose is no backup of this
  // record: the record's own export takes its place.
  auto bytes = read_backup_file(from);
  if (!bytes) return err("整理注册表备份失败: " + bytes.error());
  auto judged = cleaner::judge_path(text_of(canonical), cleaner::JudgeOperation::overwrite, places);
  if (!judged.passed()) return err("整理注册表备份失败: " + *judged.refusal);
  if (auto written = platform::write_file_atomic(canonical, *bytes); !written) {
    return err("整理注册表备份失败: " + written.error());
  }
  return ok();
}

Result<void> ShellIconBackups::tidy_up(const ShellIconTarget& target, const fs::path& canonical) const {
  const fs::path folder = canonical.parent_path();
  auto all = list_all(folder);
  if (!all) return std::move(all).take_error();
  const std::string canonical_text = text_of(canonical);
  auto going = [&](const Listed& l) {
    return same_target(l.record.target, target) && l.record.backup_path != canonical_text;
  };
  // What every record that stays names, another target's included.
  std::vector<std::wstring> kept{compare_form(canonical)};
  for (const auto& l : *all) {
    if (!going(l)) kept.push_back(compare_form(platform::to_wide(l.record.backup_path)));
  }
  auto is_kept = [&](const fs::path& file) {
    return std::find(kept.begin(), kept.end(), compare_form(file)) != kept.end();
  };
  // Only files directly in the backup folder go, each past the judge.
  const auto places = cleaner::read_protected_places(places_.cleaner);
  auto remove = [&](const fs::path& file) {
    if (cleaner::judge_path(text_of(file), cleaner::JudgeOperation::remove, places).passed()) {
      (void)platform::delete_file(file);
    }
  };
  for (const auto& l : *all) {
    if (!going(l)) continue;
    fs::path reg_file = platform::to_wide(l.record.backup_path);
    if (reg_file.has_filename() && compare_form(reg_file.parent_path()) == compare_form(folder) &&
        compare_form(reg_file.extension()) == L".reg" && !is_kept(reg_file)) {
      remove(reg_file);
    }
    if (compare_form(l.file) != compare_form(record_path_of(canonical))) remove(l.file);
  }
  return ok();
}

Result<std::vector<ShellIconBackup>> ShellIconBackups::prepare(const ShellIconTarget& target, fs::path& folder) const {
  auto place = folder_for(target);
  if (!place) return std::move(place).take_error();
  folder = std::move(*place);
  if (auto made = platform::make_dirs(folder); !made) return err("创建备份目录失败: " + made.error());
  return list_in(folder, target);
}

std::string ShellIconBackups::now() const { return places_.now ? places_.now() : platform::rfc3339_local_now(); }

Result<void> ShellIconBackups::write_record(const fs::path& reg_path, const ShellIconBackup& record) const {
  auto text = encode(record);
  if (!text) return err("序列化备份信息失败: " + text.error());
  // A reuse rewrites the only record of an entry already removed: never half of it.
  if (auto written = platform::write_file_atomic(record_path_of(reg_path), *text); !written) {
    return err("写入备份信息失败: " + written.error());
  }
  return ok();
}

Result<void> ShellIconBackups::export_key(const ShellIconTarget& target, const fs::path& reg_path) const {
  auto view = view_flag_of(target.registry_view);
  if (!view) return err("导出注册表备份失败: " + view.error());
  std::string key(shell_icon_key_path(target));
  key.erase(0, key.find('\\') + 1);
  auto lines =
      copy_key_lines(root_of_hive(target.hive), target.hive == "HKCU" ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE",
                     platform::to_wide(key), *view);
  if (!lines) return err("导出注册表备份失败: " + lines.error());
  lines->insert(lines->begin(), {"Windows Registry Editor Version 5.00", ""});
  const std::string bytes = encode_reg_file(*lines);
  // A copy the restore would refuse is no copy: the key stays.
  if (auto problem = export_problem(bytes, target)) return err("导出注册表备份失败: " + *problem);
  if (platform::path_exists(reg_path)) {
    auto judged = cleaner::judge_path(text_of(reg_path), cleaner::JudgeOperation::overwrite,
                                      cleaner::read_protected_places(places_.cleaner));
    if (!judged.passed()) return err("导出注册表备份失败: " + *judged.refusal);
  }
  // Whole under its name and flushed, or not there: the key goes only after this.
  if (auto written = platform::write_file_atomic(reg_path, bytes); !written) {
    return err("导出注册表备份失败: " + written.error());
  }
  return ok();
}

Result<platform::HeldFile> ShellIconBackups::hold_own_backup(const ShellIconTarget& target,
                                                             const ShellIconBackup& record) const {
  auto folder = folder_for(target);
  if (!folder) return std::move(folder).take_error();
  const fs::path canonical = canonical_backup_path(*folder, target);
  // The record's folder may be an older data directory; its name must be ours.
  fs::path named = platform::to_wide(record.backup_path);
  if (compare_form(named.filename()) != compare_form(canonical.filename())) {
    return err("备份记录指向的不是本程序的备份文件，已拒绝恢复");
  }
  auto held = platform::HeldFile::open(canonical);
  if (!held) return err("导入注册表备份失败: " + held.error());
  if (auto problem = export_problem(held->bytes(), target)) return err(*problem + "，已拒绝恢复");
  return held;
}

Result<void> ShellIconBackups::import_held(const ShellIconTarget& target, const platform::HeldFile& held) const {
  auto view = view_flag_of(target.registry_view);
  if (!view) return err("导入注册表备份失败: " + view.error());
  if (auto imported = import_reg_file(held.bytes(), shell_icon_key_path(target), *view); !imported) {
    return err("导入注册表备份失败: " + imported.error());
  }
  return ok();
}

Result<ShellIconBackup> ShellIconBackups::create_my_computer_backup(const ShellIconTarget& target, HKEY node,
                                                                    HKEY name_space, HKEY root,
                                                                    std::uint32_t view_flag) const {
  fs::path folder;
  auto records = prepare(target, folder);
  if (!records) return std::move(records).take_error();
  const fs::path canonical = canonical_backup_path(folder, target);
  const std::string canonical_text = text_of(canonical);

  // The record at the canonical name only while its .reg is there and reads
  // back: else a removal would go on with no copy of the key at all.
  const ShellIconBackup* chosen = nullptr;
  std::optional<fs::path> chosen_file;
  for (int pass = 0; pass < 2 && !chosen; ++pass) {
    for (const auto& r : *records) {
      if (pass == 0 && r.backup_path != canonical_text) continue;
      if ((chosen_file = usable_file(folder, target, r.backup_path))) {
        chosen = &r;
        break;
      }
    }
  }

  if (chosen) {
    if (auto moved = reuse_file(*chosen_file, canonical); !moved) return std::move(moved).take_error();
    ShellIconBackup copy = *chosen;
    if (!copy.namespace_acl_sddl) {
      auto key = open_namespace_parent(root, view_flag, KEY_READ | WRITE_DAC | WRITE_OWNER);
      if (!key) return std::move(key).take_error();
      auto sddl = platform::read_key_sddl(key->get());
      if (!sddl) return std::move(sddl).take_error();
      copy.namespace_acl_sddl = std::move(*sddl);
    }
    copy.backup_path = canonical_text;
    auto text = encode(copy);
    if (!text) return err("写入整理后的备份信息失败: " + text.error());
    if (auto written = platform::write_file_atomic(record_path_of(canonical), *text); !written) {
      return err("写入备份信息失败: " + written.error());
    }
    if (auto tidied = tidy_up(target, canonical); !tidied) return std::move(tidied).take_error();
    return copy;
  }

  if (auto exported = export_key(target, canonical); !exported) return std::move(exported).take_error();
  auto node_sddl = platform::read_key_sddl(node);
  if (!node_sddl) return std::move(node_sddl).take_error();
  auto namespace_sddl = platform::read_key_sddl(name_space);
  if (!namespace_sddl) return std::move(namespace_sddl).take_error();
  ShellIconBackup record{target,       canonical_text, std::move(*node_sddl), std::move(*namespace_sddl),
                         std::nullopt, now()};
  if (auto written = write_record(canonical, record); !written) return std::move(written).take_error();
  return record;
}

Result<ShellIconBackup> ShellIconBackups::create_navigation_pane_backup(const ShellIconTarget& target, HKEY clsid_key,
                                                                        std::uint32_t pin_value) const {
  fs::path folder;
  auto records = prepare(target, folder);
  if (!records) return std::move(records).take_error();
  const fs::path canonical = canonical_backup_path(folder, target);
  const std::string canonical_text = text_of(canonical);
  for (const auto& r : *records) {
    auto file = usable_file(folder, target, r.backup_path);
    if (!file) continue;
    if (auto moved = reuse_file(*file, canonical); !moved) return std::move(moved).take_error();
    ShellIconBackup copy = r;
    copy.backup_path = canonical_text;
    // An entry already unpinned reads 0: the pin saved before is the one to restore.
    if (pin_value != 0 || !copy.navigation_pin_value || *copy.navigation_pin_value == 0) {
      copy.navigation_pin_value = pin_value;
    }
    if (auto written = write_record(canonical, copy); !written) return std::move(written).take_error();
    return copy;
  }
  if (auto exported = export_key(target, canonical); !exported) return std::move(exported).take_error();
  auto sddl = platform::read_key_sddl(clsid_key);
  if (!sddl) return std::move(sddl).take_error();
  ShellIconBackup record{target, canonical_text, std::move(*sddl), std::nullopt, pin_value, now()};
  if (auto written = write_record(canonical, record); !written) return std::move(written).take_error();
  return record;
}

}  // namespace marsolin::registry
