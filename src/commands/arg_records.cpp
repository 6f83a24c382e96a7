#include "commands/arg_records.h"

#include "core/strfmt.h"
#include "ipc/args.h"

namespace marsolin {

using namespace ipc;

// Each converter stops at the first bad field and passes its description on.
#define TAKE(var, expr) \
  auto var = (expr);    \
  if (!var) return std::move(var).take_error();

Result<DeleteRequest> DeleteRequest::from_arg(const Json& j) {
  TAKE(paths, field_text_list(j, "paths"));
  return DeleteRequest{std::move(*paths)};
}

Result<ScanRequest> ScanRequest::from_arg(const Json& j) {
  // Also accepted as a one-element array holding the list.
  if (j.is_array()) {
    if (j.size() != 1) return err(strfmt("invalid length {}, expected struct ScanRequest with 1 element", j.size()));
    if (j[0].is_null()) return ScanRequest{};
    TAKE(list, arg_text_list(j[0]));
    return ScanRequest{std::move(*list)};
  }
  TAKE(categories, field_optional_text_list(j, "categories"));
  return ScanRequest{std::move(*categories)};
}

Result<RegistryEntry> RegistryEntry::from_arg(const Json& j) {
  if (j.is_array()) {
    if (j.size() != 4) return err(strfmt("invalid length {}, expected struct RegistryEntry with 4 elements", j.size()));
    std::string parts[4];
    for (int i = 0; i < 4; ++i) {
      TAKE(s, arg_text(j[i]));
      parts[i] = std::move(*s);
    }
    return RegistryEntry{parts[0], parts[1], parts[2], parts[3]};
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

Result<ContextMenuDeleteRequest> ContextMenuDeleteRequest::from_arg(const Json& j) {
  TAKE(id, field_text(j, "id"));
  TAKE(reg_root, field_text(j, "reg_root"));
  TAKE(reg_subpath, field_text(j, "reg_subpath"));
  return ContextMenuDeleteRequest{std::move(*id), std::move(*reg_root), std::move(*reg_subpath)};
}

Result<ShellIconTarget> ShellIconTarget::from_arg(const Json& j) {
  TAKE(clsid, field_text(j, "clsid"));
  TAKE(hive, field_text(j, "hive"));
  TAKE(view, field_text(j, "registryView"));
  TAKE(kind, field_optional_text(j, "entryKind"));
  ShellIconTarget t{std::move(*clsid), std::move(*hive), std::move(*view), ShellEntryKind::my_computer};
  if (*kind) {
    if (**kind == "navigationPane") {
      t.entry_kind = ShellEntryKind::navigation_pane;
    } else if (**kind != "myComputer") {
      return err(strfmt("unknown variant `{}`, expected `myComputer` or `navigationPane`", **kind));
    }
  }
  return t;
}

void to_json(Json& j, const ShellIconTarget& t) {
  j = Json{{"clsid", t.clsid},
           {"hive", t.hive},
           {"registryView", t.registry_view},
           {"entryKind", t.entry_kind == ShellEntryKind::navigation_pane ? "navigationPane" : "myComputer"}};
}

#undef TAKE

}  // namespace marsolin
