/*
 * Builds the per-user folder paths from environment variables and finds the folder of the running
 * executable. Each call reads its source again and keeps nothing, and a path that cannot be
 * determined comes back as an error for the caller to handle.
 */
#include "base/app_paths.hpp"

#include <cstdlib>
#include <system_error>

namespace deziv {
namespace {

// An XDG base folder: the variable when it holds an absolute path (relative
// values are invalid and ignored), else the fallback below the home folder.
Result<std::filesystem::path> xdg_base(const char* variable, const char* home_fallback) {
  // Testing the first character also turns away an empty value. HOME is consulted only when this
  // fails, so a usable variable is enough without it.
  if (const char* value = std::getenv(variable); value && value[0] == '/') {
    return std::filesystem::path(value);
  }
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    return fail("could not determine the home folder (HOME is not set)");
  }
  return std::filesystem::path(home) / home_fallback;
}

Result<std::filesystem::path> app_folder(const char* variable, const char* home_fallback) {
  auto base = xdg_base(variable, home_fallback);
  if (!base) return Error{base.error()};
  return base.value() / kAppIdentifier;
}

}  // namespace

Result<std::filesystem::path> app_config_dir() { return app_folder("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> app_data_dir() { return app_folder("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> app_runtime_dir() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value || value[0] != '/') return fail("the session has no runtime folder (XDG_RUNTIME_DIR)");
  return std::filesystem::path(value) / kAppIdentifier;
}

Result<std::filesystem::path> app_resource_dir() {
  std::error_code error;
  // On Linux this link names the running executable, so the result does not depend on the working
  // directory.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("couldn't locate the program: " + error.message());
  return executable.parent_path();
}

}  // namespace deziv
