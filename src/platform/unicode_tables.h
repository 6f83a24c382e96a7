#pragma once
// Tables generated at build time from the Unicode Character Database
// (cmake/gen_unicode_tables.py); read through case_fold.h and char_classes.h.
#include <span>

namespace marsolin::platform::unicode_tables {

struct CodeRange {
  char32_t first, last;
};
struct LowerPair {
  char32_t from, to;
};
// A code point whose lower case is more than one code point (0 pads).
struct LowerExpansion {
  char32_t from;
  char32_t to[3];
};

extern const char* const k_version;
extern const std::span<const LowerPair> k_lower;  // sorted by `from`
extern const std::span<const LowerExpansion> k_lower_expansions;
// Sorted, disjoint ranges.
extern const std::span<const CodeRange> k_alphabetic;
extern const std::span<const CodeRange> k_cased;
extern const std::span<const CodeRange> k_case_ignorable;
extern const std::span<const CodeRange> k_numeric;
extern const std::span<const CodeRange> k_decimal_digit;

bool contains(std::span<const CodeRange> ranges, char32_t c);

}  // namespace marsolin::platform::unicode_tables
