# BLAKE3, the content digest of folder moves: the official C implementation
# from Debian's package of the BLAKE3 crate (scripts/blake3.sh), built with
# mingw as a static library that only the platform layer sees. Every
# instruction set is chosen at run time. The assembly is the GNU-syntax
# Windows flavour: the Unix one takes its arguments in other registers.
#
# marsolin_blake3_library(<name> [<definitions>...])

set(MARSOLIN_BLAKE3_DIR ${CMAKE_BINARY_DIR}/third_party/blake3)
marsolin_from_debian(blake3.sh ${MARSOLIN_BLAKE3_DIR} blake3.h)

function(marsolin_blake3_library name)
  set(dir ${MARSOLIN_BLAKE3_DIR})
  add_library(${name} STATIC
    ${dir}/blake3.c ${dir}/blake3_dispatch.c ${dir}/blake3_portable.c
    ${dir}/blake3_sse2_x86-64_windows_gnu.S ${dir}/blake3_sse41_x86-64_windows_gnu.S
    ${dir}/blake3_avx2_x86-64_windows_gnu.S ${dir}/blake3_avx512_x86-64_windows_gnu.S)
  target_include_directories(${name} SYSTEM INTERFACE ${dir})
  target_compile_definitions(${name} PRIVATE ${ARGN})
  # Not our code: its warnings never fail the build.
  target_compile_options(${name} PRIVATE -Wno-error)
endfunction()
