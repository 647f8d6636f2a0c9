# Turns a compiled .res file into a C++ source that registers its bytes with the device's module
# loader at start. Invoked as: cmake -DRES=in.res -DOUT=out.cpp -DSYMBOL=name -P embed_res.cmake
file(READ ${RES} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Generated from ${RES}; do not edit.\n#include <stddef.h>\n"
  "extern \"C\" const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
  "extern \"C\" const size_t ${SYMBOL}_size = ${size};\n")
