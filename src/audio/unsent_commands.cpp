/*
 * Registers the commands that list, retry and discard kept phrases. Each handler holds its own
 * copy of the parts, so it can run after this function has returned, and storage errors go back to
 * the caller as command errors.
 */
#include "audio/unsent_commands.hpp"

#include "base/event_names.hpp"

namespace deziv {

void add_unsent_phrase_commands(CommandSurface& surface, UnsentPhraseParts parts) {
  surface.add("list_unsent_phrases", Runs::AtOnce, {}, [parts](const Invocation&) -> CommandResult {
    // Without a store the list is empty, not an error.
    if (!parts.unsent) return Json::array();
    return unsent_phrases_json(*parts.unsent, *parts.app);
  });

  // The request takes as long as the recogniser does.
  surface.add<std::string>("retry_unsent_phrase", Runs::Worker, {"id"},
                           [parts](const Invocation&, std::string id) -> CommandResult {
                             auto text = retry_unsent_phrase(parts, id);
                             if (!text) return Error{text.error()};
                             return Json(text.value());
                           });

  surface.add<std::string>(
      "discard_unsent_phrase", Runs::AtOnce, {"id"},
      [parts](const Invocation&, std::string id) -> CommandResult {
        if (!parts.unsent) return fail("no kept phrase `" + id + "`");
        if (auto discarded = parts.unsent->discard(id); !discarded) {
          return Error{discarded.error()};
        }
        // Sent only after a successful discard, so listeners receive the list as it stands
        // afterwards.
        parts.app->emit(kUnsentPhrasesEvent, unsent_phrases_json(*parts.unsent, *parts.app));
        return Json(nullptr);
      });
}

}  // namespace deziv
