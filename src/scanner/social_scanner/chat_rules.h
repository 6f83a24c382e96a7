#pragma once
// The rules that give a chat file its kind and risk grade, and the key by
// which chat paths are compared. Pure text rules: no OS headers, no files.
#include <string>
#include <string_view>

#include "scanner/social_scanner/social_records.h"

namespace marsolin::scanner::social {

struct ChatClass {
  SocialCategoryId category = SocialCategoryId::temp_cache;
  RiskLevel risk = RiskLevel::none;
  bool deletable() const { return risk != RiskLevel::critical; }
  bool operator==(const ChatClass&) const = default;
};

// `path` and `extension` lower-cased with the full mapping (chat_lower);
// `hint` is what the scanner said the target folder holds.
ChatClass classify_chat_file(std::string_view path, std::string_view extension, SocialCategoryId hint);

// The full Unicode lower case of a UTF-8 text.
std::string chat_lower(std::string_view text);

// The lower-cased part of a file name after its last ".", or "" when there
// is none (a name whose only dot is its first character has none).
std::string chat_extension(std::string_view file_name);

// The comparison key of a chat path: full lower case, "/" as "\", trailing
// separators removed ("C:\" gives "c:").
std::string chat_path_key(std::string_view path);

}  // namespace marsolin::scanner::social
