#include "engine/engine_dir.hpp"

#include <system_error>

#include "base/app_paths.hpp"

namespace deziv {
namespace {

// Whether `path` is `folder` or lies below it. The resource folder comes from
// /proc/self/exe with every link resolved, so the build tree is resolved too.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(folder, error);
  if (error) return false;
  auto relative = path.lexically_relative(resolved);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::filesystem::path choose_engine_dir(const Result<std::filesystem::path>& resource_dir,
                                        const DevelopmentEngine& development) {
  if (!resource_dir) return development.engine_dir;
  auto installed = resource_dir.value() / kEngineResourceFolder;
  std::error_code error;
  if (std::filesystem::exists(installed / kEngineExecutable, error)) return installed;
  if (is_within(resource_dir.value(), development.build_tree)) return development.engine_dir;
  return installed;
}

std::filesystem::path choose_engine_dir() {
  return choose_engine_dir(app_resource_dir(),
                           {DEZIV_DEVELOPMENT_BUILD_TREE, DEZIV_DEVELOPMENT_ENGINE_DIR});
}

}  // namespace deziv
