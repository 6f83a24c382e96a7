#include "scanner/registry/startup_toggle.h"

#include <algorithm>
#include <chrono>
#include <cwctype>

#include "core/json.h"
#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/text.h"
#include "scanner/registry/startup_scan.h"

namespace marsolin::registry {
namespace {

const std::wstring k_services_key = L"SYSTEM\\CurrentControlSet\\Services\\";
constexpr auto k_tool_time_limit = std::chrono::minutes(2);

Error invalid_location(const std::string& location) { return err("启动项位置无效: " + location); }

// The start type the scan lists and the one a disable writes.
constexpr std::uint32_t k_automatic_start = 2;
constexpr std::uint32_t k_disabled_start = 4;

bool is_service_key_name(const std::string& location) {
  return !location.empty() && location.find('\\') == std::string::npos;
}

// The task library's "\Microsoft\" folder holds the system's own tasks,
// wherever the name starts. The scheduler compares names by upper-casing,
// which also turns "ı" and "ſ" into ASCII letters.
bool is_system_task(const std::string& location) {
  auto wide = platform::to_wide(location);
  std::size_t from = wide.find_first_not_of(L"\\/");
  if (from == std::wstring::npos) return false;
  auto folder = wide.substr(from, wide.find_first_of(L"\\/", from) - from);
  for (auto& c : folder) {
    if (c == L'\u0131') c = L'i';
    if (c == L'\u017F') c = L's';
  }
  while (!folder.empty() && (folder.back() == L' ' || folder.back() == L'.')) folder.pop_back();
  return platform::ascii_lower(folder) == L"microsoft";
}

std::string upper_case(std::string_view text) {
  auto wide = platform::to_wide(text);
  for (auto& c : wide) c = static_cast<wchar_t>(std::towupper(c));
  return platform::to_utf8(wide);
}

// A Run value may only be turned off in one of the keys the scan lists.
bool is_startup_run_key(const RegistryLocation& where) {
  auto path = platform::ascii_lower(where.key_path);
  return std::any_of(startup_run_keys().begin(), startup_run_keys().end(), [&](const RunKeyPlace& key) {
    return key.label == where.root_label && platform::ascii_lower(platform::to_utf8(key.path)) == path;
  });
}

// The tool run to its end; `cannot_start` and the reason when it could not start.
Result<platform::ChildOutput> run_tool(const platform::ToolLookup& tools, std::wstring_view name,
                                       const std::vector<std::wstring>& args, const std::string& cannot_start) {
  auto program = tools.find(name);
  if (!program) return err(cannot_start + program.error());
  platform::ChildOptions options;
  options.creation_flags = CREATE_NO_WINDOW;
  options.time_limit = k_tool_time_limit;
  auto run = platform::run_captured(*program, args, options);
  if (!run) return err(cannot_start + run.error());
  return std::move(*run);
}

bool exited_cleanly(const platform::ChildOutput& out) {
  return out.end == platform::ChildEnd::exited && out.exit_code == 0;
}

Result<bool> run_schtasks(const platform::ToolLookup& tools, const std::string& task, bool enable) {
  auto run =
      run_tool(tools, L"schtasks.exe", {L"/Change", L"/TN", platform::to_wide(task), enable ? L"/ENABLE" : L"/DISABLE"},
               "调用 schtasks 失败: ");
  if (!run) return std::move(run).take_error();
  return exited_cleanly(*run);
}

// What a tool said about its failure: standard error, else standard output.
std::string tool_complaint(const platform::ChildOutput& out) {
  auto text = platform::decode_console_output(out.err);
  if (trim_space(text).empty()) text = platform::decode_console_output(out.out);
  return text;
}

// The string types a Run value may have, by the names records keep them under.
struct StringType {
  DWORD type;
  const char* name;
};
constexpr StringType k_string_types[] = {
    {REG_SZ, "REG_SZ"}, {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_MULTI_SZ, "REG_MULTI_SZ"}};

const char* string_type_name(DWORD type) {
  for (const auto& t : k_string_types) {
    if (t.type == type) return t.name;
  }
  return nullptr;
}

std::optional<std::string> value_text(const platform::RegValue& value) {
  if (!string_type_name(value.type)) return std::nullopt;
  return render_run_value(value.type, value.data);
}

// The data a restore writes for a recorded text: the text with its NUL, or
// for a multi-string each line as one string and the empty string after.
std::vector<std::uint8_t> run_value_data(DWORD type, const std::string& text) {
  auto wide = platform::to_wide(text);
  if (type == REG_MULTI_SZ) {
    std::replace(wide.begin(), wide.end(), L'\n', L'\0');
    wide.push_back(L'\0');
  }
  wide.push_back(L'\0');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(wide.data());
  return std::vector<std::uint8_t>(bytes, bytes + wide.size() * sizeof(wchar_t));
}

// Equal but for NULs at the end, which the text never carried.
bool same_but_trailing_nuls(std::vector<std::uint8_t> a, std::vector<std::uint8_t> b) {
  while (!a.empty() && a.back() == 0) a.pop_back();
  while (!b.empty() && b.back() == 0) b.pop_back();
  return a == b;
}

// The type a record names for its Run value: REG_SZ when it names none (a
// record of an older version), nothing when it names anything but a string type.
std::optional<DWORD> recorded_value_type(const OptimizationRecord& record) {
  if (!record.value_type) return static_cast<DWORD>(REG_SZ);
  if (!record.value_type->is_string()) return std::nullopt;
  const auto& name = record.value_type->get_ref<const std::string&>();
  for (const auto& t : k_string_types) {
    if (name == t.name) return t.type;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_start(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// The digest a record is kept under: what a restore acts on, and for a Run
// value also the type it is written back as.
Result<std::string> record_digest(const OptimizationRecord& record) {
  Json fields{{"id", record.id},
              {"kind", record.kind},
              {"location", record.location},
              {"original_state", record.original_state},
              {"timestamp", record.timestamp}};
  if (record.kind == "app" && record.value_type) fields["value_type"] = *record.value_type;
  return platform::sha256_of_text(fields.dump());
}

bool is_machine_run_value(const OptimizationRecord& record) {
  if (record.kind != "app") return false;
  auto where = split_registry_location(record.location);
  return where && where->root == HKEY_LOCAL_MACHINE;
}

// Services and tasks always; a machine Run value when elevated, since the
// restore then writes it back for every user of the machine, and so an HKCU
// one whose hive is not the desktop user's own.
bool needs_digest(const StartupToggleSite& site, const OptimizationRecord& record) {
  if (!site.digests) return false;
  if (record.kind == "service" || record.kind == "task") return true;
  return site.elevated && (is_machine_run_value(record) || (!site.users_own_hive && is_user_record(record)));
}

// A record without its kept digest was written unelevated, by a version
// that kept none, or by someone else: it is not acted on, and the answer
// says how to make the change by hand, from what the record holds.
std::string unchecked_record_refusal(const OptimizationRecord& record) {
  const std::string refused = "这条记录与本程序写下时的校验不符，未恢复";
  if (record.kind == "app") {
    return refused + "。如需恢复，请手动在注册表中添加: " + record.location + " = " + record.original_state;
  }
  if (record.kind == "service" && is_service_key_name(record.location) &&
      record.location.find('"') == std::string::npos) {
    auto start = parse_start(record.original_state);
    const char* word = start == 2u ? "auto" : (start == 3u ? "demand" : nullptr);
    const char* shown = start == 2u ? "自动" : "手动";
    if (!word) return refused;
    return "这条服务记录没有本程序留下的校验（可能写于本程序开始校验记录之前，也可能被改动过），未恢复。如需恢复，请以"
           "管理员身份运行: "
           "sc config \"" +
           record.location + "\" start= " + word + "，或在「服务」中把「" + record.name + "」的启动类型改回「" + shown +
           "」";
  }
  return refused;
}

// A record saved before its change, and the digest kept with it.
struct SavedRecord {
  std::string id;
  std::optional<std::string> digest;
};

// Appends the record of a change about to be made and saves it whole: a
// change is only made once the record that gives it back is on disk.
Result<SavedRecord> record_before_change(const StartupToggleSite& site, const std::string& location,
                                         const std::string& name, const char* kind, std::string original_state,
                                         std::optional<Json> value_type = std::nullopt) {
  auto held = site.records.hold();
  if (!held) return std::move(held).take_error();
  auto loaded = site.records.load();
  if (!loaded) return err("优化记录无法读取，未修改: " + loaded.error());
  auto& records = *loaded;
  OptimizationRecord record;
  record.id = next_record_id(records, site.now());
  record.name = name;
  record.kind = kind;
  record.location = location;
  record.original_state = std::move(original_state);
  record.timestamp = site.now();
  record.value_type = std::move(value_type);
  SavedRecord saved{record.id, std::nullopt};
  // The records file is the user's to change; the digest is not.
  if (needs_digest(site, record)) {
    auto made = record_digest(record);
    Result<void> kept = made ? site.digests->add(*made) : Result<void>(err(made.error()));
    if (!kept) return err("保存记录校验失败，未修改: " + kept.error());
    saved.digest = *made;
  }
  records.push_back(std::move(record));
  if (auto written = site.records.save(records); !written) {
    if (saved.digest) site.digests->remove(*saved.digest);
    return std::move(written).take_error();
  }
  return saved;
}

// Takes back the record of a change that was not made; the answer is the
// change's failure, and says so when the record could not be taken back.
Result<void> forget_record(const StartupToggleSite& site, const SavedRecord& saved, const std::string& failure) {
  auto held = site.records.hold();
  auto records = held ? site.records.load() : Result<std::vector<OptimizationRecord>>(err(held.error()));
  if (!records) return err(failure + "（预先写下的记录未能删除，启动项并未改动: " + records.error() + "）");
  auto found = std::find_if(records->begin(), records->end(), [&](const auto& r) { return r.id == saved.id; });
  if (found != records->end()) {
    records->erase(found);
    // A record that stays keeps its digest: restoring it changes nothing.
    if (auto written = site.records.save(*records); !written) {
      return err(failure + "（预先写下的记录未能删除，启动项并未改动: " + written.error() + "）");
    }
  }
  if (saved.digest) site.digests->remove(*saved.digest);
  return err(failure);
}

Result<void> disable_service(const StartupToggleSite& site, const std::string& location, const std::string& name) {
  if (!is_service_key_name(location)) return invalid_location(location);
  auto key =
      platform::RegKey::open(HKEY_LOCAL_MACHINE, k_services_key + platform::to_wide(location), KEY_READ | KEY_WRITE);
  if (!key) return err("打开服务注册表失败，请用管理员身份运行本程序: " + key.error());
  auto start = platform::read_exact_dword(*key, L"Start");
  if (!start) return err("读取服务启动类型失败: " + start.error());
  if (*start == k_disabled_start) return err("这个服务已经是禁用状态");
  // Read again here, not taken from the page: only what the scan would list.
  if (*start != k_automatic_start || !is_service_process(*key)) return err("这个服务不在启动项列表中，未修改");
  if (is_system_service(*key, location, machine_program_places())) return err("这是系统自带的服务，建议保留，未修改");
  auto saved = record_before_change(site, location, name, "service", std::to_string(*start));
  if (!saved) return std::move(saved).take_error();
  if (auto written = key->write_dword(L"Start", k_disabled_start); !written) {
    return forget_record(site, *saved, "修改服务启动类型失败: " + written.error());
  }
  return ok();
}

Result<void> delete_run_value(const StartupToggleSite& site, const RegistryLocation& where) {
  if (ping_privileged_service(site.channel)) {
    site.records.append_log("  using privileged service");
    auto deleted =
        disable_app_startup_via_service(where.root_label, where.key_path, where.value_name, site.tools, site.channel);
    if (!deleted) return deleted;
    site.records.append_log("  service delete OK");
    return ok();
  }
  site.records.append_log("  service unavailable, falling back to reg.exe");
  auto run = run_tool(site.tools, L"reg.exe",
                      {L"delete", platform::to_wide(where.root_label + "\\" + where.key_path), L"/v",
                       platform::to_wide(where.value_name), L"/f"},
                      "调用 reg.exe 失败: ");
  if (!run) return std::move(run).take_error();
  if (exited_cleanly(*run)) {
    site.records.append_log("  reg delete OK");
    return ok();
  }
  auto complaint = tool_complaint(*run);
  site.records.append_log("  reg delete FAILED: " + complaint);
  return err("删除启动项失败: " + std::string(trim_space(complaint)));
}

Result<void> disable_run_value(const StartupToggleSite& site, const std::string& location, const std::string& name) {
  auto where = split_registry_location(location);
  if (!where) return std::move(where).take_error();
  if (!is_startup_run_key(*where)) return invalid_location(location);
  auto key = platform::RegKey::open(where->root, platform::to_wide(where->key_path), KEY_QUERY_VALUE);
  if (!key) return err("读取注册表失败: " + key.error());
  auto value = platform::read_value(*key, platform::to_wide(where->value_name));
  if (!value) return err("读取原值失败，已取消操作: " + value.error());
  auto text = value_text(*value);
  if (!text) return err("读取原值失败，已取消操作: " + platform::os_error_text(ERROR_INVALID_DATATYPE));
  // The record must give the value back as it is (a multi-string whose
  // strings hold line feeds, or text that is not whole UTF-16, would not
  // come back): such a value is left alone.
  if (!same_but_trailing_nuls(run_value_data(value->type, *text), value->data)) {
    return err("读取原值失败，已取消操作: " + platform::os_error_text(ERROR_INVALID_DATA));
  }
  site.records.append_log("  original = " + *text);
  auto saved = record_before_change(site, location, name, "app", *text, Json(string_type_name(value->type)));
  if (!saved) return std::move(saved).take_error();
  auto deleted = delete_run_value(site, *where);
  if (deleted) return ok();
  // A failed answer need not mean nothing was deleted (a reply lost after the
  // service acted): the record goes only while the value is still there.
  if (platform::read_value(*key, platform::to_wide(where->value_name))) {
    return forget_record(site, *saved, deleted.error());
  }
  return err(deleted.error() + "（但这个值已读不到，记录已保留，可从优化记录恢复。原值: " + where->value_name + " = " +
             *text + "）");
}

Result<void> restore_record(const StartupToggleSite& site, const OptimizationRecord& record) {
  // A record read back from disk is checked as its change was: it undoes
  // only what a disable could have done, and a service, a task or (elevated)
  // a machine Run value only when this program kept the record's digest.
  if (needs_digest(site, record)) {
    auto digest = record_digest(record);
    if (!digest || !site.digests->has(*digest)) return err(unchecked_record_refusal(record));
  }
  if (record.kind == "service") {
    if (!is_service_key_name(record.location)) return invalid_location(record.location);
    auto start = parse_start(record.original_state);
    if (!start) return err("记录里的启动类型已损坏");
    if (*start != k_automatic_start) return err("记录里的启动类型不是本程序改动的，未恢复");
    auto key = platform::RegKey::open(HKEY_LOCAL_MACHINE, k_services_key + platform::to_wide(record.location),
                                      KEY_READ | KEY_WRITE);
    if (!key) return err("打开服务注册表失败: " + key.error());
    auto now = platform::read_exact_dword(*key, L"Start");
    if (!now || *now != k_disabled_start || !is_service_process(*key)) {
      return err("这个服务现在不是本程序禁用的状态，未恢复");
    }
    if (auto written = key->write_dword(L"Start", *start); !written) {
      return err("恢复服务启动类型失败: " + written.error());
    }
    return ok();
  }
  if (record.kind == "task") {
    if (record.location.find('"') != std::string::npos) return invalid_location(record.location);
    if (is_system_task(record.location)) return err("系统自带的计划任务，未修改");
    auto done = run_schtasks(site.tools, record.location, true);
    if (!done) return std::move(done).take_error();
    if (!*done) return err("恢复计划任务失败");
    return ok();
  }
  if (record.kind == "app") {
    auto where = split_registry_location(record.location);
    if (!where) return std::move(where).take_error();
    if (!is_startup_run_key(*where)) return invalid_location(record.location);
    auto type = recorded_value_type(record);
    if (!type) return err("记录里的值类型已损坏");
    LSTATUS status = ERROR_SUCCESS;
    auto key = platform::RegKey::open(where->root, platform::to_wide(where->key_path), KEY_WRITE, &status);
    // The privileged service only deletes: writing a machine value back needs our own rights.
    if (!key && status == ERROR_ACCESS_DENIED && where->root == HKEY_LOCAL_MACHINE) {
      return err("恢复这个启动项需要管理员权限，请以管理员身份运行本程序后再试");
    }
    if (!key) return err("打开注册表失败: " + key.error());
    platform::RegValue value{platform::to_wide(where->value_name), *type, run_value_data(*type, record.original_state)};
    if (auto written = platform::write_value(*key, value); !written) {
      return err("写回启动项失败: " + written.error());
    }
    return ok();
  }
  return err("未知的记录类型: " + record.kind);
}

}  // namespace

std::optional<bool> task_enabled_in_xml(std::string_view xml) {
  auto open = xml.find("<Settings");
  if (open == std::string_view::npos) return std::nullopt;
  auto head_end = xml.find('>', open);
  if (head_end == std::string_view::npos) return std::nullopt;
  if (xml[head_end - 1] == '/') return true;  // empty settings: on by default
  auto close = xml.find("</Settings>", head_end);
  if (close == std::string_view::npos) return std::nullopt;
  // Only the task's own switch: triggers carry an <Enabled> of their own.
  auto settings = xml.substr(head_end + 1, close - head_end - 1);
  auto at = settings.find("<Enabled>");
  if (at == std::string_view::npos) return true;
  auto value_start = at + std::string_view("<Enabled>").size();
  auto end = settings.find("</Enabled>", value_start);
  if (end == std::string_view::npos) return std::nullopt;
  auto value = trim_space(settings.substr(value_start, end - value_start));
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  return std::nullopt;
}

std::optional<bool> task_enabled(const platform::ToolLookup& tools, const std::string& task) {
  auto run = run_tool(tools, L"schtasks.exe", {L"/Query", L"/TN", platform::to_wide(task), L"/XML"}, "");
  if (!run || !exited_cleanly(*run)) return std::nullopt;
  return task_enabled_in_xml(platform::decode_console_output(run->out));
}

Result<RegistryLocation> split_registry_location(std::string_view location) {
  auto first = location.find('\\');
  if (first == std::string_view::npos) return err("无法解析注册表路径: " + std::string(location));
  auto root = upper_case(location.substr(0, first));
  RegistryLocation where;
  if (root == "HKCU") {
    where.root = HKEY_CURRENT_USER;
  } else if (root == "HKLM") {
    where.root = HKEY_LOCAL_MACHINE;
  } else {
    return err("不支持的注册表根: " + root);
  }
  where.root_label = root;
  auto rest = location.substr(first + 1);
  auto last = rest.rfind('\\');
  if (last == std::string_view::npos) return err("无法解析注册表路径: " + std::string(location));
  where.key_path = std::string(rest.substr(0, last));
  where.value_name = std::string(rest.substr(last + 1));
  return where;
}

Result<void> disable_startup_entry(const StartupToggleSite& site, const std::string& location, const std::string& name,
                                   const std::string& kind) {
  if (kind == "service") return disable_service(site, location, name);
  // The scan lists no task, so any task named here is one it never found.
  if (kind == "task") return err("计划任务不在启动项列表中，未修改");
  if (kind == "app") return disable_run_value(site, location, name);
  return err("不支持的启动项类型: " + kind);
}

Result<StartupRestore> restore_startup_entry(const StartupToggleSite& site, const std::string& record_id) {
  auto records = site.records.load();
  if (!records) return err("优化记录无法读取，未恢复: " + records.error());
  auto found = std::find_if(records->begin(), records->end(), [&](const auto& r) { return r.id == record_id; });
  if (found == records->end()) return err("找不到这条优化记录");
  const OptimizationRecord record = *found;
  if (auto restored = restore_record(site, record); !restored) return std::move(restored).take_error();
  // The entry is back whatever the save does; a record that stays listed
  // keeps its digest, so restoring it again is still checked.
  auto saved = [&]() -> Result<void> {
    // Read again under the lock: another copy may have saved a record meanwhile.
    auto held = site.records.hold();
    if (!held) return err(held.error());
    auto now = site.records.load();
    if (!now) return std::move(now).take_error();
    std::erase_if(*now, [&](const auto& r) { return r.id == record_id; });
    return site.records.save(*now);
  }();
  if (!saved) return StartupRestore{"启动项已恢复，但这条记录未能从列表中删除，仍会显示: " + saved.error()};
  if (needs_digest(site, record)) {
    if (auto digest = record_digest(record)) site.digests->remove(*digest);
  }
  return StartupRestore{};
}

Result<void> forget_optimization_record(const StartupToggleSite& site, const std::string& record_id) {
  auto forgotten = site.records.forget(record_id);
  if (!forgotten) return std::move(forgotten).take_error();
  if (*forgotten && site.digests) {
    if (auto digest = record_digest(**forgotten)) site.digests->remove(*digest);
  }
  return ok();
}

std::string next_record_id(const std::vector<OptimizationRecord>& records, std::uint64_t now) {
  auto prefix = std::to_string(now) + "-";
  for (auto n = records.size();; ++n) {
    auto id = prefix + std::to_string(n);
    if (std::none_of(records.begin(), records.end(), [&](const auto& r) { return r.id == id; })) return id;
  }
}

}  // namespace marsolin::registry
