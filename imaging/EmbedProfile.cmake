# Writes the bytes of PROFILE as a C++ array into OUTPUT, unless it holds them already.
file(READ ${PROFILE} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
string(CONCAT content
  "// Generated from ${PROFILE}.\n#include <cstddef>\n#include <cstdint>\n\nnamespace pyratile {\n"
  "extern const uint8_t kPressProfile[];\nextern const std::size_t kPressProfileSize;\n"
  "const uint8_t kPressProfile[] = {\n${bytes}\n};\nconst std::size_t kPressProfileSize = sizeof kPressProfile;\n"
  "}  // namespace pyratile\n")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${content}")
