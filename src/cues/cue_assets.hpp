#pragma once

// The ten compiled-in cue sounds, looked up by style.

#include <array>
#include <cstdint>
#include <span>

#include "settings/config.hpp"

namespace deziv {

using CueAssetBytes = std::span<const std::uint8_t>;

// Played when dictation becomes active.
CueAssetBytes cue_start_sound(CueSound style);

// Played when dictation becomes inactive.
CueAssetBytes cue_stop_sound(CueSound style);

// The preview of a style: its start sound, then its stop sound.
std::array<CueAssetBytes, 2> cue_preview_sounds(CueSound style);

}  // namespace deziv
