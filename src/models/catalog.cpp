/*
 * Looks up rows of MODEL_CATALOG and turns them into paths in the models folder; the row pointers
 * it hands out point into that constant array, so they stay valid for the whole run and are not to
 * be freed.
 */
#include "models/catalog.hpp"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "base/app_paths.hpp"

namespace deziv {

const ModelEntry* find_model(std::string_view id) {
  for (const ModelEntry& entry : MODEL_CATALOG) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

Result<std::filesystem::path> models_dir() {
  auto data_dir = app_data_dir();
  if (!data_dir) return fail("no app data dir: " + data_dir.error());
  std::filesystem::path dir = data_dir.value() / "models";
  // create_directories asks for 0777, which the process's umask narrows.
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail("couldn't create models dir: " + error.message());
  return dir;
}

Result<std::filesystem::path> model_path(std::string_view id) {
  const ModelEntry* entry = find_model(id);
  // Checked before models_dir(), so an unknown id fails without creating the folder.
  if (!entry) return fail("unknown model: " + std::string(id));
  auto dir = models_dir();
  if (!dir) return dir;
  return dir.value() / entry->file;
}

bool model_file_exists(const std::filesystem::path& path) {
  // lstat, not stat: a dangling symlink is still an entry of that name.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// With only ggml-small.en.bin and ggml-small.bin present, the small.en row is returned, because it
// stands earlier in the catalog.
const ModelEntry* first_downloaded_model(const std::filesystem::path& dir) {
  for (const ModelEntry& entry : MODEL_CATALOG) {
    if (model_file_exists(dir / entry.file)) return &entry;
  }
  return nullptr;
}

}  // namespace deziv
