# Writes the application icon's PNG files as C++ byte arrays:
#   cmake -DOUT=file.cpp -DSIZES="16;32" -DDIR=dir -P embed_png.cmake
# reads DIR/<size>.png for each size.
set(body "// Generated from rc/icon/kalvane.svg by rc/embed_png.cmake.\n#include \"rc/AppIcon.h\"\n\nnamespace {\n")
set(table "")
foreach(size ${SIZES})
  file(READ ${DIR}/${size}.png hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR bytes "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
  string(APPEND body "const unsigned char kIcon${size}[${bytes}] = {\n${hex}};\n")
  string(APPEND table "    {${size}, kIcon${size}, sizeof kIcon${size}},\n")
endforeach()
string(APPEND body "}  // namespace\n\nconst std::vector<AppIconImage>& AppIconImages() {\n"
       "  static const std::vector<AppIconImage> images = {\n${table}  };\n  return images;\n}\n")
file(WRITE ${OUT}.new "${body}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
