#include "core/format_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace marsolin {
namespace {

TEST(FormatSize, Boundaries) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1152, "1.12 KB"},  // 1.125: halfway, to the even digit
      {1408, "1.38 KB"},  // 1.375: halfway, to the even digit
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1.00 GB"},
      {1099511627776ull, "1024.00 GB"},
      {18446744073709551615ull, "17179869184.00 GB"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(format_size(bytes), text) << bytes;
  }
}

}  // namespace
}  // namespace marsolin
