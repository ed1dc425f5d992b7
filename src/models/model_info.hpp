#pragma once

// What the model picker is told about each catalog row. The file name and
// digest stay in the core.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "models/catalog.hpp"

namespace deziv {

struct ModelInfo {
  std::string id;
  std::string label;
  std::string description;
  std::uint32_t size_mb = 0;
  bool multilingual = false;
  bool downloaded = false;
  // The file's name in the models folder and on the model host, for a user
  // who fetches it on another machine.
  std::string file;
};

// One record per catalog row, in catalog order, with the download state read
// from `dir`.
std::vector<ModelInfo> model_infos(const std::filesystem::path& dir);

// {"id","label","description","sizeMb","multilingual","downloaded"}, in that
// order.
Json model_info_to_json(const ModelInfo& info);

}  // namespace deziv
