#include "runtime/portable_files.h"

#include "core/json_read.h"
#include "core/trim.h"
#include "core/json_fields.h"
#include "platform/text.h"

namespace marsolin::runtime {
std::string path_text(const std::filesystem::path& path) { return platform::to_utf8(path.native()); }

std::string normalize_path_text_for_compare(std::string_view utf8_path) {
  std::string key(utf8_path);
  for (auto& c : key) {
    if (c == '/') c = '\\';
  }
  while (!key.empty() && key.back() == '\\') key.pop_back();
  for (auto& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::string normalize_path_for_compare(const std::filesystem::path& path) {
  return normalize_path_text_for_compare(path_text(path));
}

bool key_is_inside(std::string_view key, std::string_view folder_key) {
  return key.size() > folder_key.size() && key.starts_with(folder_key) && key[folder_key.size()] == '\\';
}

std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  std::wstring text = path.native();
  while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/') && !text.ends_with(L":\\") &&
         !text.ends_with(L":/")) {
    text.pop_back();
  }
  std::filesystem::path p(text);
  if (!p.has_relative_path()) return std::nullopt;
  std::filesystem::path parent = p.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

Result<PortableManifest> parse_manifest(std::string_view text) {
  auto doc = parse_json_document(drop_byte_order_marks(text));
  if (!doc) return std::move(doc).take_error();
  if (!doc->is_object()) return err(type_mismatch(*doc, "struct PortableManifest"));
  auto version = field_u32(*doc, "schema_version");
  if (!version) return std::move(version).take_error();
  auto mode = field_text(*doc, "mode");
  if (!mode) return std::move(mode).take_error();
  auto layout = field_text(*doc, "data_layout");
  if (!layout) return std::move(layout).take_error();
  return PortableManifest{*version, std::move(*mode), std::move(*layout)};
}

std::string manifest_text() {
  Json j;
  j["schema_version"] = 1;
  j["mode"] = "portable";
  j["data_layout"] = "relative";
  return dump_pretty(j) + "\n";
}

Result<MigrationState> parse_migration_state(std::string_view text, bool skip_byte_order_marks) {
  auto doc = parse_json_document(skip_byte_order_marks ? drop_byte_order_marks(text) : text);
  if (!doc) return std::move(doc).take_error();
  if (!doc->is_object()) return err(type_mismatch(*doc, "struct MigrationState"));
  auto version = field_u32(*doc, "schema_version");
  if (!version) return std::move(version).take_error();
  auto completed = field_bool(*doc, "completed");
  if (!completed) return std::move(completed).take_error();
  auto source = field_text(*doc, "source_directory");
  if (!source) return std::move(source).take_error();
  return MigrationState{*version, *completed, std::move(*source)};
}

std::string migration_state_text(const MigrationState& state) {
  Json j;
  j["schema_version"] = state.schema_version;
  j["completed"] = state.completed;
  j["source_directory"] = state.source_directory;
  return dump_pretty(j);
}

std::string clean_registered_path(std::string_view value) {
  value = trim_space(value);
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  while (!value.empty() && value.back() == '\\') value.remove_suffix(1);
  return std::string(value);
}

void to_json(Json& j, DistributionChannel channel) {
  j = channel == DistributionChannel::portable ? "portable" : "installer";
}

}  // namespace marsolin::runtime
