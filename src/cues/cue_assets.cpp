/*
 * Finds a style's start and stop sounds in one table built on first use. The three lookups share a
 * single indexing step and return views of the bytes, not copies.
 */
#include "cues/cue_assets.hpp"

#include "cues/embedded_cue_bytes.hpp"

namespace deziv {
namespace {

struct CuePair {
  CueAssetBytes start;
  CueAssetBytes stop;
};

// Indexed by CueSound's declaration order.
const std::array<CuePair, 5>& cue_table() {
  static const std::array<CuePair, 5> table{{
      {embedded_cue::glass_start(), embedded_cue::glass_stop()},
      {embedded_cue::click_start(), embedded_cue::click_stop()},
      {embedded_cue::standard_start(), embedded_cue::standard_stop()},
      {embedded_cue::chime_start(), embedded_cue::chime_stop()},
      {embedded_cue::orbit_start(), embedded_cue::orbit_stop()},
  }};
  return table;
}

const CuePair& pair_for(CueSound style) {
  // The enum value is the row number, so reordering CueSound means reordering the table; at()
  // throws for a value beyond the last row.
  return cue_table().at(static_cast<std::size_t>(style));
}

}  // namespace

CueAssetBytes cue_start_sound(CueSound style) {
  return pair_for(style).start;
}

CueAssetBytes cue_stop_sound(CueSound style) {
  return pair_for(style).stop;
}

std::array<CueAssetBytes, 2> cue_preview_sounds(CueSound style) {
  return {pair_for(style).start, pair_for(style).stop};
}

}  // namespace deziv
