#include "core/json_read.h"

#include <set>
#include <vector>

#include "core/strfmt.h"
#include "core/utf8.h"

namespace marsolin {
namespace {

constexpr std::string_view k_bom = "\xEF\xBB\xBF";

}  // namespace

std::string_view drop_byte_order_marks(std::string_view text) {
  while (text.starts_with(k_bom)) text.remove_prefix(k_bom.size());
  return text;
}

Result<Json> parse_json_document(std::string_view text) { return parse_json_document(text, {}); }

Result<Json> parse_json_document(std::string_view text, const std::function<std::string(int depth)>& object_type) {
  if (!is_valid_utf8(text)) return err("stream did not contain valid UTF-8");
  // JSON text never holds a raw NUL, and the parser would stop at one as at
  // the end of the text, taking whatever follows for nothing.
  if (auto at = text.find('\0'); at != std::string_view::npos) {
    return err(strfmt("NUL byte in JSON text at byte {}", at));
  }
  // The parser would skip a byte-order mark silently.
  if (text.starts_with(k_bom)) return err("expected value at line 1 column 1");
  std::vector<std::set<std::string>> keys;
  std::string duplicate;
  int duplicate_depth = 0;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.resize(static_cast<std::size_t>(depth) + 1);
        keys[static_cast<std::size_t>(depth)].clear();
        break;
      case Json::parse_event_t::key: {
        auto& seen = keys[static_cast<std::size_t>(depth) - 1];
        const auto& k = parsed.get_ref<const std::string&>();
        if (!seen.insert(k).second && duplicate.empty()) {
          duplicate = k;
          duplicate_depth = depth;
        }
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text, watch);
    if (!duplicate.empty()) {
      std::string type = object_type ? object_type(duplicate_depth) : std::string();
      if (type.empty()) return err(strfmt("duplicate field `{}`", duplicate));
      return err(strfmt("duplicate field `{}` in {}", duplicate, type));
    }
    return value;
  } catch (const Json::exception& e) {
    return err(e.what());
  }
}

std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace marsolin
