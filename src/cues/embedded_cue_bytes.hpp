#pragma once

// Byte images of assets/cues/*.wav, generated into the build by
// embed_file.cmake so the program needs no files at run time.

#include <cstdint>
#include <span>

namespace deziv::embedded_cue {

std::span<const std::uint8_t> glass_start();
std::span<const std::uint8_t> glass_stop();
std::span<const std::uint8_t> click_start();
std::span<const std::uint8_t> click_stop();
std::span<const std::uint8_t> standard_start();
std::span<const std::uint8_t> standard_stop();
std::span<const std::uint8_t> chime_start();
std::span<const std::uint8_t> chime_stop();
std::span<const std::uint8_t> orbit_start();
std::span<const std::uint8_t> orbit_stop();

}  // namespace deziv::embedded_cue
