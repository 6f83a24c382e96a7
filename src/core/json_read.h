#pragma once
// Reading the program's own JSON files strictly: the text must be valid
// UTF-8 and hold one value with only white space around it, and no object
// may name a key twice (the lenient default would keep the last one).
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "core/utf8.h"

namespace marsolin {

// A leading byte-order mark is an error here; callers that accept them drop
// them first with `drop_byte_order_marks`.
Result<Json> parse_json_document(std::string_view text);

// The same; a key given twice is named with the type of the object that
// holds it, as `object_type` names it by the depth of its keys (1: the
// top-level object), e.g. "duplicate field `name` in struct Rule".
Result<Json> parse_json_document(std::string_view text, const std::function<std::string(int depth)>& object_type);

// The text after every leading U+FEFF.
std::string_view drop_byte_order_marks(std::string_view text);

// The indented form the program writes: two spaces a level, UTF-8 as is.
std::string dump_pretty(const Json& value);

}  // namespace marsolin
