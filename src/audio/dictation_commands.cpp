/*
 * Exposes the dictation controller as commands: status and settings, listening, push-to-talk and
 * the engine. Each handler holds the controller by shared pointer and turns its outcome into JSON,
 * with null for a plain success. The two starts run on a worker since they block until the engine
 * is ready. Settings pass through the decoder below first, so a refused record never reaches the
 * controller.
 */
#include "audio/dictation_commands.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "audio/custom_words.hpp"
#include "engine/remote_server.hpp"
#include "settings/config.hpp"
#include "settings/status.hpp"

namespace deziv {

// A language code as the recognition server takes it ("en", "pt-BR",
// "auto"). It goes into every request, so nothing else gets in.
bool valid_language(std::string_view language) {
  constexpr std::size_t kLongestLanguage = 32;
  // Only ASCII letters, digits and hyphens pass: "pt-BR" does, "pt_BR" does not. The length limit
  // is inclusive, and an empty code passes as well.
  return language.size() <= kLongestLanguage &&
         std::all_of(language.begin(), language.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-';
         });
}

// set_config's argument is the whole settings record.
template <>
struct ArgDecoder<Config> {
  // Parses the record first, then checks language, custom words and remote settings in that order.
  // The first failure is the one reported, and a record that didn't parse skips the checks and
  // returns its own error.
  static Result<Config> decode(const Json& value) {
    auto config = config_from_json(value);
    if (config && !valid_language(config.value().language)) {
      return fail("invalid language `" + config.value().language + "`");
    }
    if (config) {
      if (auto words = check_custom_words(config.value().vocabulary); !words) {
        return Error{words.error()};
      }
      if (auto remote = check_remote_settings(config.value()); !remote) {
        return Error{remote.error()};
      }
    }
    return config;
  }
};

void add_dictation_commands(CommandSurface& surface, std::shared_ptr<AppHandle> app,
                            std::shared_ptr<Dictation> dictation) {
  // Shared by the two start commands: an error keeps its text, and success becomes a JSON null.
  auto done = [](Result<void> outcome) -> CommandResult {
    if (!outcome) return Error{outcome.error()};
    return Json(nullptr);
  };

  surface.add("status", Runs::AtOnce, {}, [dictation](const Invocation&) -> CommandResult {
    return status_to_json(dictation->status_snapshot());
  });

  surface.add("get_config", Runs::AtOnce, {}, [dictation](const Invocation&) -> CommandResult {
    return config_to_json(dictation->settings());
  });

  surface.add<Config>("set_config", Runs::AtOnce, {"config"},
                      [app, dictation](const Invocation&, Config config) -> CommandResult {
                        // This has to come before the visibility update, which reads a fresh
                        // snapshot and would otherwise work from the old settings.
                        dictation->set_config(std::move(config));
                        // A change of hideWidgetWhenIdle shows or hides the
                        // widget at once; no status event is sent.
                        app->update_widget_visibility(dictation->status_snapshot().active());
                        return Json(nullptr);
                      });

  surface.add(
      "start_listening", Runs::Worker, {},
      [dictation, done](const Invocation&) { return done(dictation->start()); },
      "listen start task failed: ");

  surface.add("stop_listening", Runs::AtOnce, {}, [dictation](const Invocation&) -> CommandResult {
    dictation->stop();
    return Json(nullptr);
  });

  surface.add<bool>("ptt_set", Runs::AtOnce, {"active"},
                    [dictation](const Invocation&, bool active) -> CommandResult {
                      // The controller ignores this while dictation is not armed, so the page gets
                      // null whether or not recording changed.
                      dictation->set_recording(active);
                      return Json(nullptr);
                    });

  surface.add<std::string>(
      "start_engine", Runs::Worker, {"modelId"},
      [dictation, done](const Invocation&, std::string model_id) {
        // The outcome is passed on, so a model that isn't downloaded reaches the caller as an
        // error. The text given after the handler is for a failure of the task itself.
        return done(dictation->start_engine(model_id));
      },
      "engine start task failed: ");

  surface.add("stop_engine", Runs::AtOnce, {}, [dictation](const Invocation&) -> CommandResult {
    // This disarms dictation before shutting the engine down, so a page need not send
    // stop_listening first.
    dictation->stop_engine();
    return Json(nullptr);
  });
}

}  // namespace deziv
