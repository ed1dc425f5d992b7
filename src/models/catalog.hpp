#pragma once

// The fixed list of recognition models the program offers, and where their
// files live. Models are never discovered on disk or fetched from a remote
// list: a file counts only under its catalog name.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace deziv {

struct ModelEntry {
  std::string_view id;
  std::string_view label;
  std::string_view description;
  // File name in the models folder and on the model file host.
  std::string_view file;
  // Published SHA-256 of the file, 64 lower-case hexadecimal digits.
  std::string_view sha256;
  std::uint32_t size_mb;
  bool multilingual;
};

// Catalog order is the order of the model picker and the preference order
// when the selected model is missing.
inline constexpr std::array<ModelEntry, 5> MODEL_CATALOG{{
    {"tiny.en", "Fast", "Quickest, lower accuracy — good for short notes or slower machines.",
     "ggml-tiny.en.bin", "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f", 75,
     false},
    {"base.en", "Balanced", "Solid speed and accuracy for everyday dictation.", "ggml-base.en.bin",
     "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002", 142, false},
    {"small.en", "Accurate", "Slower, but better with accents, jargon, and background noise.",
     "ggml-small.en.bin", "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d", 466,
     false},
    {"small", "Multilingual", "Accurate model for dictating in 90+ languages.", "ggml-small.bin",
     "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b", 466, true},
    {"large-v3-turbo", "Most accurate", "Best accuracy, works in every language. Largest download.",
     "ggml-large-v3-turbo-q5_0.bin",
     "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2", 547, true},
}};

// The row with exactly this id (case matters, nothing is trimmed), or null.
const ModelEntry* find_model(std::string_view id);

// The "models" folder of the per-user data folder, created with any missing
// parents on every call.
Result<std::filesystem::path> models_dir();

// Where the model with this id is (or would be) stored; the file need not
// exist.
Result<std::filesystem::path> model_path(std::string_view id);

// Whether anything of that name is on disk. Only a verified download ever
// creates a model file, so any entry is taken as a complete model.
bool model_file_exists(const std::filesystem::path& path);

// The first catalog row whose file exists in `dir`, or null.
const ModelEntry* first_downloaded_model(const std::filesystem::path& dir);

}  // namespace deziv
