# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DNAME=<function> -P embed_text.cmake
# Writes a source file whose function answers the input file's bytes.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR length "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconstexpr char k_bytes[] = {${body} 0};\n}  // namespace\n\nstd::string_view ${NAME}() { return std::string_view(k_bytes, ${length}); }\n\n}  // namespace ${NAMESPACE}\n")
