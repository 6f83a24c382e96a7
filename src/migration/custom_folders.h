#pragma once
// The user's own folders that the plan offers besides the built-in ones, in
// "custom_folders.json" of the data directory. Nothing is cached: every
// operation reads the file and writes it whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "migration/protected_sources.h"

namespace marsolin::migration {

inline constexpr std::string_view k_custom_folders_file = "custom_folders.json";

struct CustomFolder {
  std::string id;
  std::string name;
  std::string path;  // as the user gave it
};
Json custom_folder_json(const CustomFolder& f);

// Trailing "\" and "/" removed, "/" made "\", full Unicode lower case.
std::string normalize_folder_path(std::string_view path);
// "custom_" and SipHash-1-3 (zero key) of the path's bytes, 0xFF and the
// 16 little-endian bytes of the nanoseconds since 1970, in lower-case hex.
std::string new_custom_folder_id(std::string_view path, std::uint64_t unix_nanos);
// The last component as given; the whole text when there is none (D:\).
std::string custom_folder_name(std::string_view path);

// Why a folder may not be a custom folder, first match wins: a system root
// or folder, a place only administrators write that no HKLM registration
// names, the profile itself, or what a built-in row covers; none when it may.
// The plan asks it again of every listed folder: the list file is the user's
// to edit.
std::optional<std::string> custom_folder_refusal(std::string_view path, const SourceRules& rules);

// Strict: an array of objects each with text "id", "name" and "path".
Result<std::vector<CustomFolder>> parse_custom_folders(std::string_view text);

class CustomFolders {
 public:
  using Clock = std::function<std::uint64_t()>;  // nanoseconds since 1970
  explicit CustomFolders(std::filesystem::path data_dir, Clock clock = {});
  std::filesystem::path file() const;

  // No file gives no folders; one that cannot be read or parsed is an error.
  Result<std::vector<CustomFolder>> load() const;
  // A file there that cannot be read or parsed is never written over.
  Result<void> save(const std::vector<CustomFolder>& folders) const;
  // Refuses what is missing, what `custom_folder_refusal` refuses and a
  // folder already listed. Add and remove hold the file's lock across the
  // program's copies from the load to the save.
  Result<void> add(const std::string& path) const;
  Result<void> remove(std::string_view id) const;

 private:
  std::filesystem::path dir_;
  Clock clock_;
};

}  // namespace marsolin::migration
