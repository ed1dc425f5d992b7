/*
 * Assembles the complete WAV image in memory, header first, then writes it to disk in one call.
 * Multi-byte numbers are split by shifting, so the file is little-endian whatever the host's byte
 * order. An existing file at the path is replaced.
 */
#include "wav_writer.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace deziv::cuegen {
namespace {

void put_u16(std::vector<char>& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::vector<char>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The array type admits four characters plus the terminator, which is not copied.
void put_tag(std::vector<char>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::string write_pcm16_wav(const std::filesystem::path& path, std::uint16_t channels,
                            std::uint32_t sample_rate, const std::vector<std::int16_t>& samples) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<char> bytes;
  bytes.reserve(44 + data_bytes);
  put_tag(bytes, "RIFF");
  // Counts the bytes after this field: 100 samples give 200 data bytes and a value of 236.
  put_u32(bytes, 36 + data_bytes);
  put_tag(bytes, "WAVE");
  put_tag(bytes, "fmt ");
  put_u32(bytes, 16);
  put_u16(bytes, 1);
  put_u16(bytes, channels);
  put_u32(bytes, sample_rate);
  put_u32(bytes, sample_rate * channels * 2);
  put_u16(bytes, static_cast<std::uint16_t>(channels * 2));
  put_u16(bytes, 16);
  put_tag(bytes, "data");
  put_u32(bytes, data_bytes);
  for (std::int16_t s : samples) put_u16(bytes, static_cast<std::uint16_t>(s));

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return "couldn't create " + path.string() + ": " + std::strerror(errno);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered data, so the check must come afterwards to catch a late write
  // failure.
  file.close();
  if (!file) return "couldn't write " + path.string();
  return "";
}

}  // namespace deziv::cuegen
