#pragma once

// A per-user data folder of its own and the model commands on a command
// surface whose events are recorded.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_surface.hpp"
#include "models/catalog.hpp"
#include "models/model_commands.hpp"
#include "support/fake_app_handle.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace deziv::testing {

class ModelsFixture {
 public:
  ModelsFixture() { add_model_commands(surface, app); }

  // Where models_dir() puts models for this fixture.
  std::filesystem::path models_folder() const {
    return data_home.path() / "com.zelvik.voice" / "models";
  }

  // A file in the models folder (created with it) holding `content`.
  std::filesystem::path put_file(const std::string& name, const std::string& content = "") {
    std::filesystem::create_directories(models_folder());
    auto path = models_folder() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  TempDir data_home;
  ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  CommandSurface surface{std::make_shared<WorkerPool>(1)};
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace deziv::testing
