#include "driver_cleanup/driver_store.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "cleaner/path_judge.h"
#include "cleaner/store_file.h"
#include "core/log.h"
#include "core/strfmt.h"
#include "core/trim.h"
#include "platform/key_security.h"
#include "platform/case_fold.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/held_copy.h"
#include "platform/long_path.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "system_slim/elevation.h"

namespace marsolin::driver_cleanup {
namespace {

const diag::Logger g_log("varnwick_lib::driver_cleanup");

std::string path_text(const std::filesystem::path& path) { return platform::to_utf8(path.native()); }

std::wstring wide(std::string_view text) { return platform::to_wide(text); }

// A fresh report file for one pnputil run in `folder`: process id and
// time, so concurrent runs never share one.
std::filesystem::path report_path(const std::filesystem::path& folder) {
  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (nanos < 0) nanos = 0;
  return folder / wide(strfmt("corvalde_driver_scan_{}_{}.xml", ::GetCurrentProcessId(), nanos));
}

// A report file removed whatever happened; a failure other than a missing
// file is only logged.
void remove_report(const std::filesystem::path& report, std::string_view warning) {
  unsigned long code = platform::delete_file_code(report);
  if (code != 0 && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
    g_log.warn(warning, path_text(report), platform::os_error_text(code));
  }
}

// The report as text: pnputil writes UTF-8, but a UTF-16 file with a mark
// is read too.
std::string report_text(std::string bytes) {
  if (bytes.starts_with("\xFF\xFE")) return platform::utf16_lossy(std::string_view(bytes).substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return platform::utf16_lossy(std::string_view(bytes).substr(2), true);
  return bytes;
}

bool has_inf_extension(std::wstring_view name) {
  auto dot = name.rfind(L'.');
  return dot != std::wstring_view::npos && platform::ascii_lower(name.substr(dot + 1)) == L"inf";
}

// A folder of the package's backup that did not exist before this export:
// `make` makes the one named, answering whether the name was taken already.
template <class Folder, class Make>
Result<Folder> fresh_export(Make make) {
  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (int n = 0; n < 100; ++n) {
    bool taken = false;
    Result<Folder> made = make(wide(strfmt("export_{}_{}", nanos, n)), taken);
    if (made || !taken) return made;
  }
  return err(platform::os_error_text(ERROR_ALREADY_EXISTS));
}

Result<std::filesystem::path> fresh_export_folder(const std::filesystem::path& package_folder) {
  return fresh_export<std::filesystem::path>(
      [&](const std::wstring& name, bool& taken) -> Result<std::filesystem::path> {
        auto folder = package_folder / name;
        unsigned long code = platform::create_new_folder(folder);
        if (code == 0) return folder;
        taken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
        return err(platform::os_error_text(code));
      });
}

Result<platform::HeldFolder> fresh_export_in(const platform::HeldFolder& package) {
  return fresh_export<platform::HeldFolder>(
      [&](const std::wstring& name, bool& taken) { return platform::folder_in(package, name, true, &taken); });
}

const char* k_refused_not_admin_delete = "删除驱动包需要管理员权限，请以管理员身份运行 Corvalde";
const char* k_refused_not_admin_restore = "恢复驱动包需要管理员权限，请以管理员身份运行 Corvalde";

}  // namespace

// ---- records -----------------------------------------------------------------

void to_json(Json& j, const DriverPackage& p) {
  j = Json::object();
  j["published_name"] = p.info.published_name;
  j["original_name"] = p.info.original_name;
  j["provider_name"] = p.info.provider_name;
  j["class_name"] = p.info.class_name;
  j["driver_version"] = p.info.driver_version;
  j["family_id"] = p.info.family_id;
  j["signer_name"] = p.info.signer_name;
  j["driver_store_path"] = p.driver_store_path;
  j["device_count"] = p.info.device_count;
  j["active_device_count"] = p.info.active_device_count;
  j["installed_device_count"] = p.installed_device_count;
  j["outranked_device_count"] = p.outranked_device_count;
  j["file_count"] = p.info.file_count;
  j["total_size"] = p.total_size;
  j["status"] = p.status;
  j["actionable"] = p.actionable;
  j["reason"] = p.reason;
}

void to_json(Json& j, const DriverScanResult& r) {
  j = Json::object();
  j["is_admin"] = r.is_admin;
  j["packages"] = r.packages;
  j["total_count"] = r.total_count;
  j["candidate_count"] = r.candidate_count;
  j["high_confidence_count"] = r.high_confidence_count;
  j["device_match_data_available"] = r.device_match_data_available;
}

void to_json(Json& j, const DriverDeleteDetail& d) {
  j = Json::object();
  j["published_name"] = d.published_name;
  j["success"] = d.success;
  j["verified_removed"] = d.verified_removed;
  j["error_message"] = d.error_message ? Json(*d.error_message) : Json(nullptr);
}

void to_json(Json& j, const DriverDeleteResult& r) {
  j = Json::object();
  j["backup_directory"] = r.backup_directory;
  j["success_count"] = r.success_count;
  j["failed_count"] = r.failed_count;
  j["needs_reboot"] = r.needs_reboot;
  j["details"] = r.details;
}

void to_json(Json& j, const DriverRestoreResult& r) {
  j = Json::object();
  j["backup_directory"] = r.backup_directory;
  j["success"] = r.success;
  j["needs_reboot"] = r.needs_reboot;
  j["message"] = r.message;
}

// ---- folders -------------------------------------------------------------------

std::uint64_t driver_folder_size(const std::filesystem::path& folder) {
  if (folder.empty()) return 0;
  return platform::tree_bytes(folder);
}

std::optional<std::filesystem::path> find_backup_inf(const std::filesystem::path& folder, std::string_view inf_name) {
  auto wanted = platform::ascii_lower(wide(trim_space(inf_name)));
  if (wanted.empty() || !platform::is_folder(folder)) return std::nullopt;
  std::optional<std::filesystem::path> found;
  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::WalkEntry& e) {
    if (e.is_file() && has_inf_extension(e.name) && platform::ascii_lower(e.name) == wanted) {
      found = e.fs_path();
      return platform::WalkStep::stop;
    }
    return platform::WalkStep::enter;
  };
  visitor.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  (void)platform::walk(folder, visitor);
  return found;
}

bool backup_contains_inf(const std::filesystem::path& folder, std::string_view inf_name) {
  return find_backup_inf(folder, inf_name).has_value();
}

// ---- the list of exported packages -------------------------------------------------

std::filesystem::path exported_list_path(const std::filesystem::path& backup_root) {
  return backup_root / L"exported_packages.json";
}

Result<std::vector<ExportedPackage>> parse_exported_list(std::string_view text) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return err("不是列表");
  std::vector<ExportedPackage> out;
  // Strict: an entry it cannot take makes the list unreadable, so a rewrite
  // never drops what it did not understand.
  for (const auto& item : j) {
    if (!item.is_object()) return err("条目不是对象");
    auto name = item.find("published_name");
    auto inf = item.find("inf");
    if (name == item.end() || inf == item.end() || !name->is_string() || !inf->is_string()) {
      return err("条目缺少 published_name 或 inf");
    }
    auto key = published_name_key(name->get<std::string>());
    if (!key || *key != name->get<std::string>()) return err("非法驱动包标识: " + name->get<std::string>());
    out.push_back({*key, inf->get<std::string>()});
  }
  return out;
}

namespace {

std::string exported_list_text(const std::vector<ExportedPackage>& list) {
  Json j = Json::array();
  for (const auto& p : list) j.push_back(Json{{"published_name", p.published_name}, {"inf", p.inf}});
  return j.dump(2);
}

const cleaner::StoreFormat<std::vector<ExportedPackage>> k_list_format{"驱动备份清单", parse_exported_list,
                                                                       exported_list_text};

// Whether two entries name the same export folder: the key of the list,
// since Windows gives a freed published name to a later package.
bool same_export(const ExportedPackage& a, const ExportedPackage& b) {
  auto folder_of = [](const ExportedPackage& e) {
    std::filesystem::path relative = wide(e.inf);
    auto part = relative.begin();
    if (part == relative.end() || std::next(part) == relative.end()) return relative;
    return std::filesystem::path(*part) / *std::next(part);
  };
  return platform::path_compare_form(path_text(folder_of(a))) == platform::path_compare_form(path_text(folder_of(b)));
}

}  // namespace

Result<std::vector<ExportedPackage>> read_exported_list(const std::filesystem::path& backup_root) {
  return cleaner::load_store(exported_list_path(backup_root), k_list_format);
}

Result<void> write_exported_list(const std::filesystem::path& backup_root, const std::vector<ExportedPackage>& list) {
  return cleaner::save_store(exported_list_path(backup_root), k_list_format, list);
}

Result<void> add_to_exported_list(const std::filesystem::path& backup_root, const ExportedPackage& entry) {
  auto held = cleaner::lock_store(exported_list_path(backup_root), k_list_format.what);
  if (!held) return std::move(held).take_error();
  auto list = read_exported_list(backup_root);
  if (!list) return std::move(list).take_error();
  std::erase_if(*list, [&](const ExportedPackage& e) { return same_export(e, entry); });
  list->push_back(entry);
  return write_exported_list(backup_root, *list);
}

Result<void> remove_from_exported_list(const std::filesystem::path& backup_root, const ExportedPackage& entry) {
  auto held = cleaner::lock_store(exported_list_path(backup_root), k_list_format.what);
  if (!held) return std::move(held).take_error();
  auto list = read_exported_list(backup_root);
  if (!list) return std::move(list).take_error();
  auto before = list->size();
  std::erase_if(
      *list, [&](const ExportedPackage& e) { return e.published_name == entry.published_name && e.inf == entry.inf; });
  if (list->size() == before) return ok();
  return write_exported_list(backup_root, *list);
}

std::optional<std::filesystem::path> listed_inf_file(const std::filesystem::path& backup_root,
                                                     const ExportedPackage& entry) {
  // Only "<published name>\…\<name>.inf" below the root, as an export leaves it.
  std::filesystem::path relative = wide(entry.inf);
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  if (entry.inf.find(':') != std::string::npos || entry.inf.find('/') != std::string::npos) return std::nullopt;
  auto first = relative.begin();
  if (first == relative.end() || platform::ascii_lower(first->native()) != wide(entry.published_name)) {
    return std::nullopt;
  }
  for (const auto& part : relative) {
    if (part == L"." || part == L".." || part.empty()) return std::nullopt;
  }
  if (!has_inf_extension(relative.filename().native())) return std::nullopt;
  auto file = backup_root / relative;
  if (!platform::is_plain_file(file)) return std::nullopt;
  // Where it really lies: links in its folders never lead out of the root.
  auto at = platform::final_path(file);
  auto root = platform::final_path(backup_root);
  if (!at || !root) return std::nullopt;
  if (!platform::path_contains(platform::path_compare_form(path_text(*root)),
                               platform::path_compare_form(path_text(*at)))) {
    return std::nullopt;
  }
  return file;
}

Result<std::uint64_t> count_backup_infs(const std::filesystem::path& root) {
  std::uint64_t count = 0;
  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::WalkEntry& e) {
    if (e.is_file() && has_inf_extension(e.name)) ++count;
    return platform::WalkStep::enter;
  };
  auto outcome = platform::walk(root, visitor);
  if (outcome.end == platform::WalkEnd::failed) {
    std::string why = outcome.failure ? path_text(outcome.failure->path) + ": " + outcome.failure->text : "";
    return err("读取驱动备份目录失败: " + why);
  }
  return count;
}

std::filesystem::path driver_backup_root(const std::filesystem::path& data_directory) {
  return data_directory / L"driver_backups";
}

Result<std::string> ensure_driver_backup_dir(const std::filesystem::path& backup_root) {
  if (auto made = platform::make_dirs(backup_root); !made) {
    return err(strfmt("创建驱动备份目录失败 {}: {}", path_text(backup_root), made.error()));
  }
  return path_text(backup_root);
}

// ---- pnputil -------------------------------------------------------------------

std::optional<std::filesystem::path> exported_entry_folder(const std::filesystem::path& backup_root,
                                                           const ExportedPackage& entry) {
  // The folder one export made: "<published name>\<export folder>".
  std::filesystem::path relative = wide(entry.inf);
  auto part = relative.begin();
  if (part == relative.end() || std::next(part) == relative.end()) return std::nullopt;
  return backup_root / *part / *std::next(part);
}

Result<std::string> exported_entry_digest(const ExportedPackage& entry, const std::filesystem::path& tree) {
  auto files = platform::sha256_of_tree(tree);
  if (!files) return std::move(files).take_error();
  return platform::sha256_of_text(entry.published_name + '\0' + entry.inf + '\0' + *files);
}

// The list lies where the user can write: digests are kept where only administrators can.
static platform::AdminDigests& driver_digests() {
  static const auto digests = platform::machine_digests(platform::digests_key(L"Drivers"));
  return *digests;
}

DriverCleanup::DriverCleanup(std::filesystem::path system_folder, std::chrono::milliseconds time_limit)
    : system_(std::move(system_folder)), time_limit_(time_limit) {}

std::filesystem::path DriverCleanup::pnputil_path() const { return system_ / L"pnputil.exe"; }

std::string DriverCleanup::driver_store_folder(std::string_view package_id) const {
  auto id = trim_space(package_id);
  if (id.empty()) return {};
  return path_text(system_ / L"DriverStore" / L"FileRepository" / wide(id));
}

Result<PnputilOutput> DriverCleanup::run_pnputil(const std::vector<std::wstring>& args) const {
  platform::ChildOptions options;
  // No console window, and none inherited: pnputil gets no console at all.
  options.creation_flags = CREATE_NO_WINDOW | DETACHED_PROCESS;
  // A pnputil that hangs would hold the driver lock, and every later deletion, with it.
  options.time_limit = time_limit_;
  auto run = platform::run_captured(pnputil_path(), args, std::move(options));
  if (!run) return err("启动 pnputil 失败: " + run.error());
  if (run->end == platform::ChildEnd::time_limit) {
    return err(strfmt("pnputil 超过 {} 秒仍未结束，已终止", time_limit_.count() / 1000));
  }
  PnputilOutput out;
  out.stdout_text = platform::decode_console_output(run->out);
  out.stderr_text = platform::decode_console_output(run->err);
  out.success = run->end == platform::ChildEnd::exited && run->exit_code == 0;
  return out;
}

Result<DriverInventory> DriverCleanup::enumerate_driver_packages(const std::filesystem::path& reports) const {
  auto report = report_path(reports);
  auto from_xml = [&]() -> Result<std::vector<DriverPackageInfo>> {
    auto run = run_pnputil(
        {L"/enum-drivers", L"/files", L"/ids", L"/devices", L"/format", L"xml", L"/output-file", report.native()});
    if (!run) return std::move(run).take_error();
    if (!run->success || !platform::is_plain_file(report)) return err(pnputil_error_detail(*run));
    auto bytes = platform::read_file(report);
    if (!bytes) return err(strfmt("读取 pnputil XML 失败 {}: {}", path_text(report), bytes.error()));
    return read_driver_report(report_text(std::move(*bytes)));
  };
  auto from_listing = [&]() -> Result<DriverInventory> {
    auto run = run_pnputil({L"/enum-drivers"});
    if (!run) return std::move(run).take_error();
    if (!run->success) return err("枚举驱动包失败: " + pnputil_error_detail(*run));
    DriverInventory inventory{read_driver_listing(run->stdout_text), true};
    if (inventory.packages.empty()) {
      return err("枚举驱动包失败：pnputil 未返回可识别的驱动包信息。" + pnputil_error_detail(*run));
    }
    return inventory;
  };

  Result<DriverInventory> result = err("");
  auto xml = from_xml();
  if (xml && !xml->empty()) {
    result = DriverInventory{std::move(*xml), false};
  } else {
    if (xml) {
      g_log.warn("pnputil XML 枚举未返回驱动包，回退到文本枚举");
    } else {
      g_log.warn("pnputil XML 枚举不可用，将回退到文本枚举: {}", xml.error());
    }
    result = from_listing();
  }
  remove_report(report, "删除临时驱动检测文件失败 {}: {}");
  return result;
}

Result<std::vector<DeviceDriverMatch>> DriverCleanup::match_device_drivers(const std::filesystem::path& reports) const {
  auto report = report_path(reports);
  auto from_xml = [&]() -> Result<std::vector<DeviceDriverMatch>> {
    auto run = run_pnputil({L"/enum-devices", L"/drivers", L"/format", L"xml", L"/output-file", report.native()});
    if (!run) return std::move(run).take_error();
    if (!run->success || !platform::is_plain_file(report)) return err("");
    auto bytes = platform::read_file(report);
    if (!bytes) return std::move(bytes).take_error();
    return read_device_report(report_text(std::move(*bytes)));
  };
  auto xml = from_xml();
  remove_report(report, "删除临时设备匹配文件失败 {}: {}");
  if (xml) return xml;
  // Why the XML form failed is not reported: only the text form's failure is.
  auto run = run_pnputil({L"/enum-devices", L"/drivers"});
  if (!run) return std::move(run).take_error();
  if (!run->success) return err("枚举设备驱动匹配关系失败: " + pnputil_error_detail(*run));
  return read_device_listing(run->stdout_text);
}

DeviceMatchCounts DriverCleanup::collect_device_match_counts(const std::filesystem::path& reports) const {
  auto devices = match_device_drivers(reports);
  if (!devices) {
    g_log.warn("读取设备驱动匹配关系失败，将使用保守基础判定: {}", devices.error());
    return {};
  }
  return count_device_matches(*devices);
}

Result<DriverScanResult> DriverCleanup::scan_driver_packages(platform::SystemFacts& facts,
                                                             const std::filesystem::path& reports) const {
  auto inventory = enumerate_driver_packages(reports);
  if (!inventory) return std::move(inventory).take_error();
  auto counts = collect_device_match_counts(reports);
  auto families = build_family_versions(inventory->packages);
  DriverScanResult result;
  result.device_state_known = !inventory->from_listing;
  result.device_match_data_available = counts.device_match_data_available;
  for (const auto& info : inventory->packages) {
    auto package = classify_driver_package(info, counts, families);
    package.driver_store_path = driver_store_folder(info.driver_package_id);
    package.total_size = driver_folder_size(wide(package.driver_store_path));
    result.candidate_count += package.actionable ? 1 : 0;
    result.high_confidence_count += package.status == "old_confirmed" ? 1 : 0;
    result.packages.push_back(std::move(package));
  }
  result.total_count = result.packages.size();
  result.is_admin = system_slim::is_process_elevated(facts);
  return result;
}

// ---- deletion and restore ----------------------------------------------------

template <class F>
auto DriverCleanup::locked(F&& work) -> decltype(work()) {
  std::unique_lock<std::mutex> hold(lock_);
  if (poisoned_) return err(k_poisoned_lock);
  try {
    return work();
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

Result<DriverDeleteResult> DriverCleanup::delete_driver_packages(platform::SystemFacts& facts,
                                                                 const DriverFolders& folders,
                                                                 const std::vector<std::string>& names) {
  const auto& backup_root = folders.backups;
  return locked([&]() -> Result<DriverDeleteResult> {
    if (names.empty()) return err("未选择要清理的驱动包");
    if (!system_slim::is_process_elevated(facts)) return err(k_refused_not_admin_delete);

    std::vector<std::string> wanted;
    for (const auto& name : names) {
      auto key = published_name_key(name);
      if (!key) return err("非法驱动包标识: " + name);
      if (std::find(wanted.begin(), wanted.end(), *key) == wanted.end()) wanted.push_back(*key);
    }

    // The page's list is not trusted: every package is checked again.
    auto scan = scan_driver_packages(facts, folders.reports);
    if (!scan) return std::move(scan).take_error();
    std::map<std::string, const DriverPackage*> by_name;
    for (const auto& p : scan->packages) by_name[ascii_lower_text(p.info.published_name)] = &p;
    std::vector<const DriverPackage*> selected;
    for (const auto& key : wanted) {
      auto found = by_name.find(key);
      if (found == by_name.end()) return err(strfmt("驱动包 {} 已不存在，请重新检测", key));
      if (!found->second->actionable) {
        return err(strfmt("驱动包 {} 当前不满足安全清理条件: {}", key, found->second->reason));
      }
      selected.push_back(found->second);
    }

    auto root_text = ensure_driver_backup_dir(backup_root);
    if (!root_text) return std::move(root_text).take_error();

    // A list that cannot be read may hold the only way back to earlier
    // deletions: nothing is exported or deleted until it reads again.
    if (auto listed = read_exported_list(backup_root); !listed) {
      return err("驱动备份清单无法读取，未删除任何驱动包: " + listed.error());
    }
    // Each package is exported now into a folder made for this export: an
    // older file of the same name, or one planted there, is never the backup.
    for (const auto* p : selected) {
      const auto& name = p->info.published_name;
      auto package_folder = backup_root / wide(name);
      if (auto made = platform::make_dirs(package_folder); !made) {
        return err(strfmt("创建驱动 {} 的备份目录失败 {}: {}", name, path_text(package_folder), made.error()));
      }
      auto folder = fresh_export_folder(package_folder);
      if (!folder) {
        return err(strfmt("创建驱动 {} 的备份目录失败 {}: {}", name, path_text(package_folder), folder.error()));
      }
      auto run = run_pnputil({L"/export-driver", wide(name), folder->native()});
      if (!run) return std::move(run).take_error();
      auto inf = run->success ? find_backup_inf(*folder, p->info.original_name) : std::nullopt;
      if (!inf) return err(strfmt("备份驱动包 {} 失败或备份文件不完整: {}", name, pnputil_error_detail(*run)));
      auto relative =
          std::filesystem::path(wide(ascii_lower_text(name))) / folder->filename() / inf->lexically_relative(*folder);
      ExportedPackage entry{ascii_lower_text(name), path_text(relative)};
      // The list lies where the user can write: a restore installs only what is kept here.
      auto digest = exported_entry_digest(entry, *folder);
      if (!digest) return err(strfmt("计算驱动 {} 的备份校验失败: {}", name, digest.error()));
      if (auto kept = driver_digests().add(*digest); !kept) {
        return err(strfmt("保存驱动 {} 的备份校验失败: {}", name, kept.error()));
      }
      if (auto written = add_to_exported_list(backup_root, entry); !written) {
        return err("写入驱动备份清单失败: " + written.error());
      }
    }

    DriverDeleteResult result;
    result.backup_directory = *root_text;
    for (const auto* p : selected) {
      const auto& name = p->info.published_name;
      std::vector<std::wstring> args{L"/delete-driver", wide(name)};
      // Forced only when both device lists were read and no device, present
      // or not, has the package installed; otherwise pnputil itself must
      // refuse a package that is still bound.
      bool unbound = scan->device_state_known && scan->device_match_data_available && p->installed_device_count == 0 &&
                     p->info.device_count == 0;
      if (unbound) args.push_back(L"/force");
      DriverDeleteDetail detail{name, false, false, std::nullopt};
      auto run = run_pnputil(args);
      std::string said = run ? pnputil_error_detail(*run) : run.error();
      if (run && run->success) {
        detail.success = true;
      } else {
        detail.error_message = said;
      }
      result.needs_reboot = result.needs_reboot || asks_for_reboot(said);
      result.details.push_back(std::move(detail));
    }

    auto after = enumerate_driver_packages(folders.reports);
    if (!after) {
      for (auto& d : result.details) {
        if (d.success) {
          d.success = false;
          d.error_message = "删除命令已执行，但删除后复核失败: " + after.error();
        }
      }
    } else {
      std::set<std::string> present;
      for (const auto& p : after->packages) present.insert(ascii_lower_text(p.published_name));
      for (auto& d : result.details) {
        d.verified_removed = !present.contains(ascii_lower_text(d.published_name));
        if (d.success && !d.verified_removed) {
          d.success = false;
          d.error_message = "pnputil 已执行，但重新检测仍发现该驱动包";
        } else if (!d.success && d.verified_removed) {
          d.success = true;
          d.error_message.reset();
        }
      }
    }
    for (const auto& d : result.details) (d.success ? result.success_count : result.failed_count)++;
    g_log.info("旧驱动清理完成: 成功 {}, 失败 {}, 备份目录 {}", result.success_count, result.failed_count,
               result.backup_directory);
    return result;
  });
}

namespace {

// One listed package ready to go back: checked where it is installed from.
struct CheckedExport {
  std::filesystem::path list_root;  // whose list names it
  ExportedPackage entry;
  std::filesystem::path inf;  // below the backups of the admin-only home
  std::string digest;
};

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  std::vector<std::string> seen;
  for (const auto& n : names) {
    if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
    seen.push_back(n);
    out += (out.empty() ? "" : "、") + n;
  }
  return out;
}

// A copy this restore made and will not install goes, past the judge.
void drop_copy(const std::filesystem::path& copy) {
  auto judged = cleaner::judge_path(path_text(copy), cleaner::JudgeOperation::remove,
                                    cleaner::read_protected_places(cleaner::CleanerServices{}));
  if (!judged.passed()) {
    g_log.warn("未通过校验的驱动备份副本 {} 没有删除: {}", path_text(copy), *judged.refusal);
    return;
  }
  if (auto failed = platform::remove_tree(copy, cleaner::removal_within(judged))) {
    g_log.warn("删除未通过校验的驱动备份副本 {} 失败: {}", path_text(copy), failed->text);
  }
}

// An earlier version's export, copied into a fresh folder of the package's
// backup: the digest is taken of the copy, and the copy is what is
// installed, so a change in the user's folder after the check reaches
// nothing. Both sides go through handles: the export is read only where
// it was found below the earlier root, and the copy is made in the home's
// backups as opened, so a link on either side leads nowhere else.
Result<std::filesystem::path> copy_of_export(const std::filesystem::path& earlier_root,
                                             const std::filesystem::path& export_folder,
                                             const platform::HeldFolder& backups, const std::string& published_name) {
  auto at = platform::final_path(export_folder);
  auto root = platform::final_path(earlier_root);
  if (!at || !root) return err(at ? root.error() : at.error());
  const std::wstring found = platform::display_form(*at);
  if (!platform::path_contains(platform::path_compare_form(path_text(*root)),
                               platform::path_compare_form(path_text(*at)))) {
    return err(path_text(export_folder) + " 不在驱动备份目录内");
  }
  auto package = platform::folder_in(backups, wide(published_name), false);
  if (!package) return std::move(package).take_error();
  auto copy = fresh_export_in(*package);
  if (!copy) return std::move(copy).take_error();
  platform::RemovalOptions where;
  where.judged_root = std::filesystem::path(found);
  if (auto failed = platform::copy_tree_held(export_folder, *copy, where)) {
    drop_copy(copy->path);
    return err(path_text(failed->path) + ": " + failed->text);
  }
  return std::filesystem::path(copy->path);
}

// A package back in the store leaves its list, and its digest goes: the
// backup is never installed a second time.
// Answers why the entry stays listed when it could not be taken out.
std::optional<std::string> forget_restored(const CheckedExport& done) {
  driver_digests().remove(done.digest);
  auto removed = remove_from_exported_list(done.list_root, done.entry);
  if (removed) return std::nullopt;
  g_log.warn("更新驱动备份清单失败 {}: {}", path_text(done.list_root), removed.error());
  return removed.error();
}

}  // namespace

Result<DriverRestoreResult> DriverCleanup::restore_driver_backups(platform::SystemFacts& facts,
                                                                  const DriverFolders& folders,
                                                                  const std::filesystem::path& earlier_backups) {
  return locked([&]() -> Result<DriverRestoreResult> {
    if (!system_slim::is_process_elevated(facts)) return err(k_refused_not_admin_restore);
    const auto& backup_root = folders.backups;
    auto root_text = path_text(backup_root);
    bool earlier = !earlier_backups.empty() && platform::is_folder(earlier_backups);
    if (!platform::is_folder(backup_root)) return err("当前数据目录没有找到驱动备份目录: " + root_text);
    // Only what this program exported goes back, never any INF lying in the
    // folder, and only an export whose digest it kept.
    std::vector<CheckedExport> ready;
    std::vector<std::string> skipped;
    auto listed = read_exported_list(backup_root);
    if (!listed) return err("驱动备份清单无法读取，没有安装: " + listed.error());
    // An earlier version's list that cannot be read is named; the home's still goes back.
    auto earlier_listed = earlier ? read_exported_list(earlier_backups)
                                  : Result<std::vector<ExportedPackage>>(std::vector<ExportedPackage>{});
    std::string unreadable_earlier = earlier_listed ? "" : earlier_listed.error();
    for (const auto& entry : *listed) {
      auto file = listed_inf_file(backup_root, entry);
      auto folder = exported_entry_folder(backup_root, entry);
      auto digest = file && folder ? exported_entry_digest(entry, *folder) : Result<std::string>(err(""));
      if (!digest || !driver_digests().has(*digest)) {
        g_log.warn("驱动备份 {} 不可用或没有通过校验，已跳过", entry.inf);
        skipped.push_back(entry.published_name);
        continue;
      }
      ready.push_back({backup_root, entry, *file, *digest});
    }
    // An earlier version kept its exports in the data folder, which the user can change.
    const auto earlier_entries = earlier_listed ? *earlier_listed : std::vector<ExportedPackage>{};
    auto backups =
        earlier_entries.empty() ? Result<platform::HeldFolder>(err("")) : platform::open_held_folder(backup_root);
    if (!earlier_entries.empty() && !backups) g_log.warn("无法打开驱动备份目录: {}", backups.error());
    for (const auto& entry : earlier_entries) {
      auto file = listed_inf_file(earlier_backups, entry);
      auto folder = exported_entry_folder(earlier_backups, entry);
      auto copy = file && folder && backups ? copy_of_export(earlier_backups, *folder, *backups, entry.published_name)
                                            : Result<std::filesystem::path>(err(""));
      auto digest = copy ? exported_entry_digest(entry, *copy) : Result<std::string>(err(copy.error()));
      if (!digest || !driver_digests().has(*digest)) {
        g_log.warn("驱动备份 {} 不可用或没有通过校验，已跳过", entry.inf);
        if (copy) drop_copy(*copy);
        skipped.push_back(entry.published_name);
        continue;
      }
      ready.push_back({earlier_backups, entry, *copy / file->lexically_relative(*folder), *digest});
    }
    if (ready.empty() && !skipped.empty()) {
      return err("驱动备份与本程序导出时记下的校验不符，没有安装: " + joined_names(skipped));
    }
    if (ready.empty() && !unreadable_earlier.empty())
      return err("驱动备份清单无法读取，没有安装: " + unreadable_earlier);
    if (ready.empty()) return err("当前驱动备份目录中没有找到 INF 文件: " + root_text);
    bool success = skipped.empty() && unreadable_earlier.empty();
    std::string detail;
    std::string still_listed;
    for (const auto& one : ready) {
      auto run = run_pnputil({L"/add-driver", one.inf.native(), L"/install"});
      if (!run) return std::move(run).take_error();
      success = success && run->success;
      if (run->success) {
        if (auto stays = forget_restored(one))
          still_listed += "\n已恢复但仍留在清单中: " + one.entry.inf + "（" + *stays + "）";
      }
      detail += (detail.empty() ? "" : "\n") + pnputil_error_detail(*run);
    }
    auto message = strfmt("已发现 {} 个备份 INF。{}", ready.size(), detail);
    if (!skipped.empty()) message += "\n驱动备份与本程序导出时记下的校验不符，没有安装: " + joined_names(skipped);
    if (!unreadable_earlier.empty()) message += "\n驱动备份清单无法读取，没有安装: " + unreadable_earlier;
    message += still_listed;
    return DriverRestoreResult{root_text, success, asks_for_reboot(detail), message};
  });
}

}  // namespace marsolin::driver_cleanup
