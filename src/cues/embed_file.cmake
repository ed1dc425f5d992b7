# Writes OUTPUT, a C++ source whose function deziv::embedded_cue::SYMBOL()
# returns the bytes of INPUT. Run as: cmake -DINPUT=.. -DOUTPUT=.. -DSYMBOL=.. -P embed_file.cmake
foreach(var INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_file.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
# Sixteen bytes per line keeps the generated file readable in a diff tool.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include <cstdint>
#include <span>

namespace deziv::embedded_cue {

std::span<const std::uint8_t> ${SYMBOL}() {
  static const std::uint8_t bytes[] = {
  ${bytes}
  };
  return bytes;
}

}  // namespace deziv::embedded_cue
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
