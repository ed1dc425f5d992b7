#include "engine/engine_dir.hpp"

#include <system_error>

#include "base/app_paths.hpp"

namespace deziv {

std::filesystem::path choose_engine_dir(const Result<std::filesystem::path>& resource_dir,
                                        const std::filesystem::path& development_dir) {
  if (resource_dir) {
    auto installed = resource_dir.value() / kEngineResourceFolder;
    std::error_code error;
    if (std::filesystem::exists(installed / kEngineExecutable, error)) return installed;
  }
  return development_dir;
}

std::filesystem::path choose_engine_dir() {
  return choose_engine_dir(app_resource_dir(), DEZIV_DEVELOPMENT_ENGINE_DIR);
}

}  // namespace deziv
