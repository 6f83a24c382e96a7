#pragma once
// Reading JSON values strictly, the way the program reads its arguments and
// its own files. The texts describe a mismatch as a JSON reader would
// ("invalid type: string \"x\", expected a boolean").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace marsolin {

// How a JSON value is named in a mismatch description.
std::string describe_json(const Json& value);
std::string type_mismatch(const Json& value, std::string_view expected);

Result<std::string> arg_text(const Json& v);
Result<bool> arg_bool(const Json& v);
// Unsigned kinds accept whole non-negative numbers within `max`; floats never.
Result<std::uint64_t> arg_unsigned(const Json& v, std::uint64_t max, std::string_view kind);
Result<std::vector<std::string>> arg_text_list(const Json& v);

// Fields of an object: a required field that is missing fails with
// "missing field `name`"; others as above.
Result<std::string> field_text(const Json& obj, const char* name);
Result<std::optional<std::string>> field_optional_text(const Json& obj, const char* name);
Result<bool> field_bool(const Json& obj, const char* name);
Result<std::uint64_t> field_u64(const Json& obj, const char* name);
Result<std::uint32_t> field_u32(const Json& obj, const char* name);
Result<std::vector<std::string>> field_text_list(const Json& obj, const char* name);
Result<std::optional<std::vector<std::string>>> field_optional_text_list(const Json& obj, const char* name);

}  // namespace marsolin
