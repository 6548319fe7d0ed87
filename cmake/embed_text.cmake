# cmake -DIN=<file> -DOUT=<file.cc> -DSYMBOL=<name> -DHEADER=<include> -P embed_text.cmake
# Writes the bytes of a file as a character array with its size, so a data
# file kept beside the code is compiled into the program unchanged.
get_filename_component(name ${IN} NAME)
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT}.tmp
"// Generated from ${name} by cmake/embed_text.cmake; do not edit.\n"
"#include \"${HEADER}\"\n\n"
"const unsigned char ${SYMBOL}[] = {\n    ${bytes}0};\n"
"const size_t ${SYMBOL}_size = ${size};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
