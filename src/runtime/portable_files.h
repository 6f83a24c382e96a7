#pragma once
// The portable distribution's files and the comparison key of paths: pure
// text work, no operating system.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace marsolin::runtime {

inline constexpr std::wstring_view k_manifest_name = L"Corvalde.portable.json";
inline constexpr std::wstring_view k_marker_name = L"Corvalde.portable";
inline constexpr std::wstring_view k_uninstaller_name = L"uninstall.exe";
inline constexpr std::wstring_view k_webview_dir_name = L"webview";
inline constexpr std::wstring_view k_base_dir_name = L"Corvalde";
inline constexpr std::wstring_view k_default_webview_dir_name = L"com.internal.corvalde";
inline constexpr std::string_view k_marker_content = "portable";

// "C:/Data/" and "c:\data" name the same folder: "/" becomes "\", trailing
// "\" go, ASCII letters are lowered (other letters stay as they are).
std::string normalize_path_for_compare(const std::filesystem::path& path);
std::string normalize_path_text_for_compare(std::string_view utf8_path);

// Whether a comparison key lies inside the folder of another key ("d:\data\x"
// inside "d:\data"; "d:\data2" is not).
bool key_is_inside(std::string_view key, std::string_view folder_key);

// A path as UTF-8 text, unrepresentable characters as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The parent folder, none for a root ("C:\") or a bare name.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

struct PortableManifest {
  std::uint32_t schema_version = 1;
  std::string mode = "portable";
  std::string data_layout = "relative";

  bool accepted() const { return schema_version == 1 && mode == "portable" && data_layout == "relative"; }
};

// Leading byte-order marks are dropped; all three keys are required.
Result<PortableManifest> parse_manifest(std::string_view text);
// Five lines, each ended by a line feed.
std::string manifest_text();

// The record of a one-time copy: the portable copy's WebView2 data, and the
// legacy data items.
struct MigrationState {
  std::uint32_t schema_version = 1;
  bool completed = true;
  std::string source_directory;

  bool done() const { return schema_version == 1 && completed; }
};
using WebviewMigrationState = MigrationState;

// All three keys required, a key given twice is an error.
Result<MigrationState> parse_migration_state(std::string_view text, bool skip_byte_order_marks);
// Indented, no line end after the closing brace.
std::string migration_state_text(const MigrationState& state);

// A registry value naming a folder: white space, then quotes at both ends,
// then trailing backslashes trimmed.
std::string clean_registered_path(std::string_view value);

enum class DistributionChannel { portable, installer };
void to_json(Json& j, DistributionChannel channel);

}  // namespace marsolin::runtime
