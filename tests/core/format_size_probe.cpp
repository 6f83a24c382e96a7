// Reads byte counts from standard input, one per line, and prints
// format_size of each: the Windows side of the independent oracle test.
#include <cstdint>
#include <iostream>
#include <string>

#include "core/format_size.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::cout << marsolin::format_size(std::stoull(line)) << '\n';
  }
  return 0;
}
