// The Windows side of the junction oracle: the reparse buffer the folder
// move writes for a junction, and its own reading of a buffer.
//   build <hex of UTF-8 target>...   {"ok": [hex of each buffer]}
//   parse <hex of a buffer>...       {"ok": [each target as UTF-8, or null]}
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/junctions.h"
#include "platform/text.h"

namespace {

std::vector<std::byte> from_hex(const std::string& hex) {
  std::vector<std::byte> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::byte>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string to_hex(const std::vector<std::byte>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::byte b : bytes) {
    out.push_back(digits[std::to_integer<unsigned>(b) >> 4]);
    out.push_back(digits[std::to_integer<unsigned>(b) & 15]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: junction_probe build|parse <hex>...\n";
    return 2;
  }
  std::string mode = argv[1];
  marsolin::Json answers = marsolin::Json::array();
  for (int i = 2; i < argc; ++i) {
    auto bytes = from_hex(argv[i]);
    if (mode == "build") {
      std::string target(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      auto data = marsolin::platform::mount_point_data(marsolin::platform::to_wide(target));
      answers.push_back(data ? marsolin::Json(to_hex(*data)) : marsolin::Json());
    } else if (mode == "parse") {
      auto target = marsolin::platform::mount_point_target(bytes);
      answers.push_back(target ? marsolin::Json(marsolin::platform::to_utf8(*target)) : marsolin::Json());
    } else {
      return 2;
    }
  }
  std::string text = marsolin::Json{{"ok", answers}}.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
