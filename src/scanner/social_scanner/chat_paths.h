#pragma once
// Small pieces every chat-app scanner uses: joining and naming folders, the
// real sub-folders of a folder, and the registry's text values under the
// context's key prefix.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "scanner/social_scanner/social_core.h"

namespace marsolin::scanner::social {

std::filesystem::path join(const std::filesystem::path& base, std::string_view rel);
// `base` as the scanners keep it (text) joined with `rel`, one backslash between.
std::filesystem::path join_text(std::string_view base, std::string_view rel);
std::filesystem::path path_of_text(std::string_view text);
std::string text_of(const std::filesystem::path& path);
std::string name_of(const std::filesystem::path& path);
bool same_ascii_nocase(std::string_view a, std::string_view b);

// The folder above `path` (trailing separators ignored); none for a root or
// a single name.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

// The real folders directly in `folder`, links left out, in listing order;
// none when it cannot be listed.
std::vector<std::filesystem::path> plain_subfolders(const std::filesystem::path& folder);

// An install folder as written in the registry: white space, then double
// quotes, taken off both ends.
std::string unquote_install_value(std::string_view value);

// A key under HKEY_CURRENT_USER, below the context's prefix, opened for
// reading; none when it does not open.
std::optional<platform::RegKey> open_chat_key(const SocialScanner& scanner, std::wstring_view subkey);
// A text value (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ), trailing
// NULs dropped; none when missing or of another type.
std::optional<std::string> registry_text(const platform::RegKey& key, std::wstring_view name);
std::optional<std::string> chat_registry_text(const SocialScanner& scanner, std::wstring_view subkey,
                                              std::wstring_view name);

}  // namespace marsolin::scanner::social
