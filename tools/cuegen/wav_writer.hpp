#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace deziv::cuegen {

// Writes 16-bit PCM as a canonical 44-byte-header WAV: RIFF, a 16-byte "fmt "
// chunk and the "data" chunk, nothing else. Returns an error text or "".
std::string write_pcm16_wav(const std::filesystem::path& path, std::uint16_t channels,
                            std::uint32_t sample_rate, const std::vector<std::int16_t>& samples);

}  // namespace deziv::cuegen
