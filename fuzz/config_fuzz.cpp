// Whatever bytes a page sends as set_config arguments, parsing and decoding
// them ends in a value or an error text, never a crash.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_decode.hpp"
#include "settings/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = deziv::parse_arguments(text);
  if (!parsed) return 0;
  auto config = deziv::config_from_json(parsed.value().value);
  // A number beyond the float range narrows to infinity, which JSON cannot
  // carry back; every other record must survive the round trip.
  if (config && std::isfinite(config.value().vad_sensitivity) &&
      std::isfinite(config.value().cue_volume)) {
    // What decodes must encode and decode back to the same record.
    auto again = deziv::config_from_json(deziv::config_to_json(config.value()));
    if (!again || !(again.value() == config.value())) __builtin_trap();
  }
  return 0;
}
