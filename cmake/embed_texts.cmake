# Writes the bytes of the text table (INPUT) into a C++ source (OUTPUT), from
# which the glyph set of every text in both languages is taken at start.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(LENGTH "${hex}" hex_len)
math(EXPR n "${hex_len} / 2")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from src/texts/texts.cpp at build time; do not edit.\n"
     "#include <cstddef>\n"
     "extern const unsigned char kTextTableSource[];\n"
     "extern const std::size_t kTextTableSourceSize;\n"
     "const unsigned char kTextTableSource[] = {${bytes}0};\n"
     "const std::size_t kTextTableSourceSize = ${n};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
