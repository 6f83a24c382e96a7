#pragma once
// The page's files, built with the program and kept inside the executable
// Brotli-compressed (the table is generated at build time).
#include <cstddef>
#include <span>
#include <string_view>

namespace marsolin::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b3c.js"
  std::string_view mime;
  std::string_view cache_control;  // "no-cache", or long-lived for hashed files
  const unsigned char* brotli = nullptr;
  std::size_t brotli_size = 0;
};

// The table built into this executable.
std::span<const Asset> embedded_assets();

// The file for a request path: the exact file, else "/index.html" (the page
// routes by itself); null when the table has no index either.
const Asset* asset_for_path(std::span<const Asset> table, std::string_view path);

}  // namespace marsolin::shell
