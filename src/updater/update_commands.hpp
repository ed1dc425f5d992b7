#pragma once

// check_for_updates and install_update.

#include <functional>
#include <memory>
#include <string>

#include "base/app_version.hpp"
#include "base/result.hpp"
#include "commands/app_handle.hpp"
#include "commands/command_surface.hpp"
#include "engine/speech_engine.hpp"
#include "updater/installation.hpp"
#include "updater/updater_settings.hpp"

namespace deziv {

// What the update commands work with, read afresh by every call; tests give
// their own feed, key, version and installation.
struct UpdateSource {
  std::function<Result<UpdaterSettings>()> settings = updater_settings;
  std::string current_version = kAppVersion;
  std::function<Result<Installation>()> installation = locate_installation;
};

// install_update stops `engine` before it downloads and restarts the program
// through `app` once the new version is in place; while it runs, another
// install_update fails at once with "An update is already being installed."
void add_update_commands(CommandSurface& surface, std::shared_ptr<AppHandle> app,
                         std::shared_ptr<SpeechEngine> engine, UpdateSource source = {});

}  // namespace deziv
