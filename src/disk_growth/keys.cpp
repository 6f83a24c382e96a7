#include "disk_growth/keys.h"

#include "platform/case_fold.h"

namespace marsolin::disk_growth {

std::string normalize_snapshot_path(std::string_view path) {
  std::string key = platform::lower_full(path);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  return key;
}

std::string lower_key_text(std::string text) {
  bool beyond_ascii = false;
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (static_cast<unsigned char>(c) >= 0x80) beyond_ascii = true;
  }
  // Most names are ASCII; only the others pay for the full mapping.
  return beyond_ascii ? platform::lower_full(text) : text;
}

std::string join_path_key(std::string_view parent, std::string_view name) {
  std::string key;
  key.reserve(parent.size() + 1 + name.size());
  key.append(parent);
  if (key.empty() || key.back() != '/') key.push_back('/');
  key.append(name);
  return lower_key_text(std::move(key));
}

std::string root_key(char drive_letter) {
  std::string root{drive_letter, ':', '/'};
  return normalize_snapshot_path(root);
}

std::optional<std::string> parent_key(std::string_view path) {
  std::string key = normalize_snapshot_path(path);
  while (!key.empty() && key.back() == '/') key.pop_back();
  auto slash = key.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  key.resize(slash);
  return key;
}

std::uint8_t shard_of(std::string_view parent_key) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : parent_key) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return static_cast<std::uint8_t>(hash & 0xff);
}

}  // namespace marsolin::disk_growth
