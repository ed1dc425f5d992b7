#include "updater/update_commands.hpp"

#include <atomic>
#include <cstdio>
#include <memory>

#include "base/app_paths.hpp"
#include "updater/update_trial.hpp"
#include "updater/updater.hpp"

namespace deziv {
namespace {

Result<Updater> build_updater(const UpdateSource& source) {
  auto settings = source.settings();
  if (!settings) return fail("Updater unavailable: " + settings.error());
  auto updater = Updater::build(std::move(settings).value(), source.current_version);
  if (!updater) return fail("Updater unavailable: " + updater.error());
  return updater;
}

// The newest release when it is newer than this program.
Result<std::optional<UpdateRelease>> ask_feed(const Updater& updater) {
  auto offered = updater.check();
  if (!offered) return fail("Couldn't check for updates: " + offered.error());
  return offered;
}

CommandResult check_for_updates(const UpdateSource& source) {
  auto updater = build_updater(source);
  if (!updater) return Error{updater.error()};
  auto offered = ask_feed(updater.value());
  if (!offered) return Error{offered.error()};
  const auto& release = offered.value();
  Json check = Json::object();
  check["available"] = release.has_value();
  check["currentVersion"] = updater.value().current_version();
  check["latestVersion"] = release ? Json(release->version) : Json(nullptr);
  check["notes"] = release && release->notes ? Json(*release->notes) : Json(nullptr);
  // A newer version is reported whoever installs it; where this program
  // cannot, the page says who can instead of offering the button.
  Json note = nullptr;
  if (auto installation = source.installation(); !installation) {
    note = "Update failed to install: " + installation.error();
  } else if (replaceability(installation.value()) == Replaceability::SystemOwned) {
    note = kUpdatedBySystem;
  } else if (auto replaceable = check_replaceable(installation.value()); !replaceable) {
    note = replaceable.error();
  }
  check["installable"] = note.is_null();
  check["installNote"] = note;
  return check;
}

CommandResult install_update(AppHandle& app, SpeechEngine* engine, const UpdateSource& source) {
  auto updater = build_updater(source);
  if (!updater) return Error{updater.error()};
  auto offered = ask_feed(updater.value());
  if (!offered) return Error{offered.error()};
  if (!offered.value()) return fail("No update is available.");
  // An installation this program may not replace is refused before anything
  // changes: the engine keeps running.
  auto installation = source.installation();
  if (!installation) return fail("Update failed to install: " + installation.error());
  if (auto replaceable = check_replaceable(installation.value()); !replaceable) {
    return fail("Update failed to install: " + replaceable.error());
  }

  // The engine goes before anything is downloaded; dictation capture stays.
  if (engine) engine->shutdown();

  auto installed = updater.value().install(*offered.value(), installation.value());
  if (!installed) return fail("Update failed to install: " + installed.error());

  // The watch of the new version's trial starts right before this process
  // becomes it, from the previous copy's executable.
  RestartHook watch;
  if (installed.value().on_trial) {
    watch = [installation = installation.value()](const std::vector<std::string>& arguments) {
      if (auto started = start_update_watch(installation, arguments); !started) {
        std::fprintf(stderr, "the update is not watched: %s\n", started.error().c_str());
      }
    };
  }
  auto restarted = app.restart_app(installed.value().executable, std::move(watch));
  // Only a failed restart comes back here.
  return fail(std::string("The update was installed, but ") + kProductName + " couldn't restart: " +
              restarted.error() + ". Start it again to use the new version.");
}

// Runs install_update unless another install runs: that one is refused at
// once rather than queued behind it, since the first ends in a restart, or in
// a failure that is the answer the user waits for.
CommandResult install_update_alone(std::atomic<bool>& installing, AppHandle& app,
                                   SpeechEngine* engine, const UpdateSource& source) {
  if (installing.exchange(true)) return fail("An update is already being installed.");
  struct Done {
    std::atomic<bool>& installing;
    ~Done() { installing = false; }
  } done{installing};
  return install_update(app, engine, source);
}

}  // namespace

void add_update_commands(CommandSurface& surface, std::shared_ptr<AppHandle> app,
                         std::shared_ptr<SpeechEngine> engine, UpdateSource source) {
  auto shared = std::make_shared<const UpdateSource>(std::move(source));
  auto installing = std::make_shared<std::atomic<bool>>(false);
  surface.add(
      "check_for_updates", Runs::Worker, {},
      [shared](const Invocation&) { return check_for_updates(*shared); },
      "update check task failed: ");
  surface.add(
      "install_update", Runs::Worker, {},
      [shared, app, engine, installing](const Invocation&) {
        return install_update_alone(*installing, *app, engine.get(), *shared);
      },
      "update install task failed: ");
}

}  // namespace deziv
