#include "data_dir/config_file.h"

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_fields.h"

namespace marsolin::data_dir {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

Result<DataDirConfig> parse_data_dir_config(std::string_view text) {
  auto doc = parse_json_document(drop_byte_order_marks(text));
  if (!doc) return std::move(doc).take_error();
  if (!doc->is_object()) return err(type_mismatch(*doc, "struct DataDirConfig"));
  auto dir = field_text(*doc, "data_dir");
  if (!dir) return std::move(dir).take_error();
  auto mode = field_optional_text(*doc, "data_dir_mode");
  if (!mode) return std::move(mode).take_error();
  return DataDirConfig{std::move(*dir), std::move(*mode)};
}

std::string data_dir_config_text(const DataDirConfig& config) {
  Json j;
  j["data_dir"] = config.data_dir;
  j["data_dir_mode"] = config.data_dir_mode ? Json(*config.data_dir_mode) : Json(nullptr);
  return dump_pretty(j);
}

bool is_absolute_path_text(std::string_view text) {
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) return true;  // UNC, \\?\, \\.\ .
  if (text.size() >= 3) {
    char d = text[0];
    bool letter = (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
    return letter && text[1] == ':' && is_separator(text[2]);
  }
  return false;
}

}  // namespace marsolin::data_dir
