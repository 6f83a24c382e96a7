#include "core/json_fields.h"

#include <charconv>

#include "core/strfmt.h"

namespace marsolin {
namespace {

std::string shortest_double(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // 2.0 reads as floating point
  return s;
}

const Json* find_field(const Json& obj, const char* name) {
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

Result<const Json*> object_field(const Json& obj, const char* name, bool required) {
  if (!obj.is_object()) return err(type_mismatch(obj, "a struct"));
  const Json* v = find_field(obj, name);
  if (!v && required) return err(strfmt("missing field `{}`", name));
  return v;
}

}  // namespace

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return strfmt("boolean `{}`", v.get<bool>());
    case Json::value_t::number_unsigned: return strfmt("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_integer: return strfmt("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_float: return strfmt("floating point `{}`", shortest_double(v.get<double>()));
    case Json::value_t::string: return strfmt("string {}", Json(v.get<std::string>()).dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string type_mismatch(const Json& v, std::string_view expected) {
  return strfmt("invalid type: {}, expected {}", describe_json(v), expected);
}

Result<std::string> arg_text(const Json& v) {
  if (!v.is_string()) return err(type_mismatch(v, "a string"));
  return v.get<std::string>();
}

Result<bool> arg_bool(const Json& v) {
  if (!v.is_boolean()) return err(type_mismatch(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint64_t> arg_unsigned(const Json& v, std::uint64_t max, std::string_view kind) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) return err(strfmt("invalid value: integer `{}`, expected {}", n, kind));
    return n;
  }
  if (v.is_number_integer()) {  // parsed text stores only negatives signed; built values may hold any
    auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
    return err(strfmt("invalid value: integer `{}`, expected {}", n, kind));
  }
  return err(type_mismatch(v, kind));
}

Result<std::vector<std::string>> arg_text_list(const Json& v) {
  if (!v.is_array()) return err(type_mismatch(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = arg_text(item);
    if (!s) return std::move(s).take_error();
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::string> field_text(const Json& obj, const char* name) {
  auto f = object_field(obj, name, true);
  if (!f) return std::move(f).take_error();
  return arg_text(**f);
}

Result<std::optional<std::string>> field_optional_text(const Json& obj, const char* name) {
  auto f = object_field(obj, name, false);
  if (!f) return std::move(f).take_error();
  if (!*f || (*f)->is_null()) return std::optional<std::string>{};
  auto s = arg_text(**f);
  if (!s) return std::move(s).take_error();
  return std::optional<std::string>{std::move(*s)};
}

Result<bool> field_bool(const Json& obj, const char* name) {
  auto f = object_field(obj, name, true);
  if (!f) return std::move(f).take_error();
  return arg_bool(**f);
}

Result<std::uint64_t> field_u64(const Json& obj, const char* name) {
  auto f = object_field(obj, name, true);
  if (!f) return std::move(f).take_error();
  return arg_unsigned(**f, UINT64_MAX, "u64");
}

Result<std::uint32_t> field_u32(const Json& obj, const char* name) {
  auto f = object_field(obj, name, true);
  if (!f) return std::move(f).take_error();
  auto n = arg_unsigned(**f, UINT32_MAX, "u32");
  if (!n) return std::move(n).take_error();
  return static_cast<std::uint32_t>(*n);
}

Result<std::vector<std::string>> field_text_list(const Json& obj, const char* name) {
  auto f = object_field(obj, name, true);
  if (!f) return std::move(f).take_error();
  return arg_text_list(**f);
}

Result<std::optional<std::vector<std::string>>> field_optional_text_list(const Json& obj, const char* name) {
  auto f = object_field(obj, name, false);
  if (!f) return std::move(f).take_error();
  if (!*f || (*f)->is_null()) return std::optional<std::vector<std::string>>{};
  auto list = arg_text_list(**f);
  if (!list) return std::move(list).take_error();
  return std::optional<std::vector<std::string>>{std::move(*list)};
}

}  // namespace marsolin
