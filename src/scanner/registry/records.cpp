#include "scanner/registry/records.h"

#include "core/json_fields.h"
#include "core/strfmt.h"

namespace marsolin::registry {
namespace {

// Each reader stops at the first bad field and passes its description on.
#define TAKE(var, expr) \
  auto var = (expr);    \
  if (!var) return std::move(var).take_error();

Json text_or_null(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// Elements of an array form, all texts.
Result<std::vector<std::string>> text_elements(const Json& j, std::size_t min, std::size_t max, const char* kind) {
  if (j.size() < min || j.size() > max) {
    return err(strfmt("invalid length {}, expected {} with {} elements", j.size(), kind,
                      min == max ? strfmt("{}", min) : strfmt("{} to {}", min, max)));
  }
  std::vector<std::string> out;
  for (const auto& item : j) {
    TAKE(s, arg_text(item));
    out.push_back(std::move(*s));
  }
  return out;
}

Result<ShellEntryKind> read_entry_kind(const Json& v) {
  auto by_name = [](const std::string& s) -> Result<ShellEntryKind> {
    if (s == "myComputer") return ShellEntryKind::my_computer;
    if (s == "navigationPane") return ShellEntryKind::navigation_pane;
    return err(strfmt("unknown variant `{}`, expected `myComputer` or `navigationPane`", s));
  };
  if (v.is_string()) return by_name(v.get<std::string>());
  // The unit variant written as an object of one key whose value is null.
  if (v.is_object()) {
    if (v.size() != 1) return err(type_mismatch(v, "enum ShellEntryKind"));
    if (!v.begin().value().is_null()) return err(type_mismatch(v.begin().value(), "unit variant"));
    return by_name(v.begin().key());
  }
  return err(type_mismatch(v, "enum ShellEntryKind"));
}

}  // namespace

Result<RegistryEntry> RegistryEntry::from_arg(const Json& j) {
  if (j.is_array()) {
    TAKE(parts, text_elements(j, 4, 4, "struct RegistryEntry"));
    auto& p = *parts;
    return RegistryEntry{p[0], p[1], p[2], p[3]};
  }
  TAKE(path, field_text(j, "path"));
  TAKE(name, field_text(j, "name"));
  TAKE(associated_path, field_text(j, "associated_path"));
  TAKE(issue, field_text(j, "issue"));
  return RegistryEntry{std::move(*path), std::move(*name), std::move(*associated_path), std::move(*issue)};
}

void to_json(Json& j, const RegistryEntry& e) {
  j = Json{{"path", e.path}, {"name", e.name}, {"associated_path", e.associated_path}, {"issue", e.issue}};
}

void to_json(Json& j, const RegistryScanResult& r) {
  j = Json{{"entries", r.entries}, {"total_count", r.total_count}, {"scan_duration_ms", r.scan_duration_ms}};
}

void to_json(Json& j, const RegistryDeleteResult& r) {
  j = Json{{"backup_path", r.backup_path},
           {"deleted_count", r.deleted_count},
           {"failed_entries", r.failed_entries},
           {"errors", r.errors}};
}

const char* to_text(ShellEntryKind kind) {
  return kind == ShellEntryKind::navigation_pane ? "navigationPane" : "myComputer";
}

Result<ShellIconTarget> ShellIconTarget::from_arg(const Json& j) {
  if (j.is_array()) {
    if (j.size() < 3 || j.size() > 4) {
      return err(strfmt("invalid length {}, expected struct ShellIconTarget with 3 or 4 elements", j.size()));
    }
    ShellIconTarget t;
    TAKE(clsid, arg_text(j[0]));
    TAKE(hive, arg_text(j[1]));
    TAKE(view, arg_text(j[2]));
    t.clsid = std::move(*clsid);
    t.hive = std::move(*hive);
    t.registry_view = std::move(*view);
    if (j.size() == 4) {
      TAKE(kind, read_entry_kind(j[3]));
      t.entry_kind = *kind;
    }
    return t;
  }
  if (!j.is_object()) return err(type_mismatch(j, "struct ShellIconTarget"));
  TAKE(clsid, field_text(j, "clsid"));
  TAKE(hive, field_text(j, "hive"));
  TAKE(view, field_text(j, "registryView"));
  ShellIconTarget t{std::move(*clsid), std::move(*hive), std::move(*view), ShellEntryKind::my_computer};
  if (auto it = j.find("entryKind"); it != j.end()) {
    TAKE(kind, read_entry_kind(*it));
    t.entry_kind = *kind;
  }
  return t;
}

void to_json(Json& j, const ShellIconTarget& t) {
  j = Json{
      {"clsid", t.clsid}, {"hive", t.hive}, {"registryView", t.registry_view}, {"entryKind", to_text(t.entry_kind)}};
}

void to_json(Json& j, const ShellIconEntry& e) {
  j = Json{{"entryKind", to_text(e.entry_kind)},
           {"clsid", e.clsid},
           {"name", e.name},
           {"applicationName", text_or_null(e.application_name)},
           {"regPath", e.reg_path},
           {"hive", e.hive},
           {"registryView", e.registry_view},
           {"sourcePath", text_or_null(e.source_path)},
           {"riskLevel", e.risk_level},
           {"riskReason", e.risk_reason},
           {"isSystemProtected", e.is_system_protected},
           {"isLocked", e.is_locked}};
}

void to_json(Json& j, const ShellIconOperationResult& r) {
  j = Json{{"success", r.success},
           {"message", r.message},
           {"backupPath", text_or_null(r.backup_path)},
           {"needsExplorerRefresh", r.needs_explorer_refresh}};
}

Result<ContextMenuDeleteRequest> ContextMenuDeleteRequest::from_arg(const Json& j) {
  if (j.is_array()) {
    TAKE(parts, text_elements(j, 3, 3, "struct ContextMenuDeleteRequest"));
    auto& p = *parts;
    return ContextMenuDeleteRequest{p[0], p[1], p[2]};
  }
  TAKE(id, field_text(j, "id"));
  TAKE(reg_root, field_text(j, "reg_root"));
  TAKE(reg_subpath, field_text(j, "reg_subpath"));
  return ContextMenuDeleteRequest{std::move(*id), std::move(*reg_root), std::move(*reg_subpath)};
}

void to_json(Json& j, const ContextMenuEntry& e) {
  j = Json{{"id", e.id},
           {"display_name", e.display_name},
           {"key_name", e.key_name},
           {"registry_path", e.registry_path},
           {"reg_root", e.reg_root},
           {"reg_subpath", e.reg_subpath},
           {"scope", e.scope},
           {"icon_path", text_or_null(e.icon_path)},
           {"command", text_or_null(e.command)},
           {"exe_path", text_or_null(e.exe_path)},
           {"exe_status", e.exe_status},
           {"needs_admin", e.needs_admin},
           {"is_system_protected", e.is_system_protected},
           {"risk_level", e.risk_level}};
}

void to_json(Json& j, const ContextMenuScanResult& r) {
  j = Json{{"entries", r.entries}, {"invalid_count", r.invalid_count}, {"scan_duration_ms", r.scan_duration_ms}};
}

void to_json(Json& j, const ContextMenuDeleteDetail& d) {
  j = Json{{"id", d.id}, {"success", d.success}, {"error", text_or_null(d.error)}};
}

void to_json(Json& j, const ContextMenuDeleteResult& r) {
  j = Json{{"deleted_count", r.deleted_count}, {"failed_count", r.failed_count}, {"details", r.details}};
}

#undef TAKE

}  // namespace marsolin::registry
