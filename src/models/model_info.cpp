/*
 * Builds one record per catalog row and turns records into JSON; the download state is looked up
 * on disk at each call, not remembered.
 */
#include "models/model_info.hpp"

namespace deziv {

std::vector<ModelInfo> model_infos(const std::filesystem::path& dir) {
  std::vector<ModelInfo> infos;
  infos.reserve(MODEL_CATALOG.size());
  for (const ModelEntry& entry : MODEL_CATALOG) {
    // The values are positional and must follow ModelInfo's field order; two swapped strings would
    // still compile.
    infos.push_back({std::string(entry.id), std::string(entry.label),
                     std::string(entry.description), entry.size_mb, entry.multilingual,
                     model_file_exists(dir / entry.file), std::string(entry.file)});
  }
  return infos;
}

Json model_info_to_json(const ModelInfo& info) {
  Json json = Json::object();
  json["id"] = info.id;
  json["label"] = info.label;
  json["description"] = info.description;
  json["sizeMb"] = info.size_mb;
  json["multilingual"] = info.multilingual;
  json["downloaded"] = info.downloaded;
  json["file"] = info.file;
  return json;
}

}  // namespace deziv
