// deziv_cuegen: writes the ten cue sounds into a folder (normally
// assets/cues). The files are committed; run this only to change a sound.
//
//   deziv_cuegen <output-folder>

#include <cstdio>
#include <filesystem>

#include "cue_recipes.hpp"
#include "wav_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output-folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "couldn't create %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  for (const auto& asset : deziv::cuegen::synthesise_cue_assets()) {
    const auto path = folder / asset.file_name;
    const std::string error =
        deziv::cuegen::write_pcm16_wav(path, asset.channels, asset.sample_rate, asset.samples);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("%s: %zu frames\n", path.c_str(), asset.samples.size() / asset.channels);
  }
  return 0;
}
