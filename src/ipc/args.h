#pragma once
// Conversion of one JSON argument to the kind a command body takes. The inner
// texts describe the mismatch the way a JSON reader would; the dispatcher
// wraps them into "invalid args `key` for command `name`: ...".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_fields.h"
#include "core/result.h"

namespace marsolin::ipc {

using marsolin::arg_bool;
using marsolin::arg_text;
using marsolin::arg_text_list;
using marsolin::arg_unsigned;
using marsolin::describe_json;
using marsolin::type_mismatch;

template <class T>
struct ArgConvert;  // Specialise with: static Result<T> from(const Json&); static constexpr name.

template <>
struct ArgConvert<std::string> {
  static constexpr const char* kind = "text";
  static Result<std::string> from(const Json& v) { return arg_text(v); }
};
template <>
struct ArgConvert<bool> {
  static constexpr const char* kind = "bool";
  static Result<bool> from(const Json& v) { return arg_bool(v); }
};
template <>
struct ArgConvert<std::uint64_t> {
  static constexpr const char* kind = "u64";
  static Result<std::uint64_t> from(const Json& v) { return arg_unsigned(v, UINT64_MAX, "u64"); }
};
template <>
struct ArgConvert<std::uint32_t> {
  static constexpr const char* kind = "u32";
  static Result<std::uint32_t> from(const Json& v) {
    auto n = arg_unsigned(v, UINT32_MAX, "u32");
    if (!n) return std::move(n).take_error();
    return static_cast<std::uint32_t>(*n);
  }
};
template <>
struct ArgConvert<std::uint8_t> {
  static constexpr const char* kind = "u8";
  static Result<std::uint8_t> from(const Json& v) {
    auto n = arg_unsigned(v, UINT8_MAX, "u8");
    if (!n) return std::move(n).take_error();
    return static_cast<std::uint8_t>(*n);
  }
};
template <>
struct ArgConvert<std::vector<std::string>> {
  static constexpr const char* kind = "list of text";
  static Result<std::vector<std::string>> from(const Json& v) { return arg_text_list(v); }
};

// Records convert with their own `from_arg` (field by field, own field names).
template <class T>
concept ArgRecord = requires(const Json& j) {
  { T::from_arg(j) } -> std::same_as<Result<T>>;
  { T::k_arg_kind } -> std::convertible_to<const char*>;
};
template <ArgRecord T>
struct ArgConvert<T> {
  static constexpr const char* kind = T::k_arg_kind;
  static Result<T> from(const Json& v) { return T::from_arg(v); }
};
template <ArgRecord T>
struct ArgConvert<std::vector<T>> {
  static constexpr const char* kind = T::k_arg_list_kind;
  static Result<std::vector<T>> from(const Json& v) {
    if (!v.is_array()) return err(type_mismatch(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto one = T::from_arg(item);
      if (!one) return std::move(one).take_error();
      out.push_back(std::move(*one));
    }
    return out;
  }
};

// Field helpers for record converters.
using marsolin::field_bool;
using marsolin::field_optional_text;
using marsolin::field_optional_text_list;
using marsolin::field_text;
using marsolin::field_text_list;
using marsolin::field_u32;
using marsolin::field_u64;

}  // namespace marsolin::ipc
