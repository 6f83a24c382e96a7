#include "shell/assets.h"

namespace marsolin::shell {

const Asset* asset_for_path(std::span<const Asset> table, std::string_view path) {
  const Asset* index = nullptr;
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
    if (asset.path == "/index.html") index = &asset;
  }
  return index;
}

}  // namespace marsolin::shell
