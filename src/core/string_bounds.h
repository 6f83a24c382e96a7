#pragma once

// GCC 12 reports impossible sizes in libstdc++'s and mingw's inlined string
// copies (-Warray-bounds, -Wstringop-overflow, -Wstringop-overread,
// -Wrestrict on short literals and concatenations). Put these two around just
// the statements it flags, with a line saying why; other compilers see nothing.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN                                                              \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Warray-bounds\"")                            \
      _Pragma("GCC diagnostic ignored \"-Wstringop-overflow\"") _Pragma("GCC diagnostic ignored \"-Wrestrict\"") \
          _Pragma("GCC diagnostic ignored \"-Wstringop-overread\"")
#define MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
#define MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
#endif
