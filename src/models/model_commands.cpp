/*
 * Registers the model commands on the surface and turns their outcomes into JSON or error texts.
 * Listing, deleting and cancelling do their work inside the call. A download is only started
 * there: the job gets the event sink, the catalog entry and the target folder, and its outcome
 * travels through the sink and not through the command's result.
 */
#include "models/model_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "models/catalog.hpp"
#include "models/download_worker.hpp"
#include "models/model_base_url.hpp"
#include "models/model_info.hpp"

namespace deziv {
namespace {

CommandResult list_models() {
  auto dir = models_dir();
  if (!dir) return Error{dir.error()};
  Json models = Json::array();
  for (const ModelInfo& info : model_infos(dir.value())) models.push_back(model_info_to_json(info));
  return models;
}

// A file that is already gone counts as deleted, so repeating the request for an id that still
// resolves succeeds with null.
CommandResult delete_model(const std::string& id) {
  auto path = model_path(id);
  if (!path) return Error{path.error()};
  // The server may still have the model loaded; it keeps running with it.
  if (std::remove(path.value().c_str()) != 0 && errno != ENOENT) {
    return fail(std::string("couldn't delete model: ") + std::strerror(errno));
  }
  return Json(nullptr);
}

CommandResult download_model(WorkerPool& pool, const std::shared_ptr<EventSink>& events,
                             const std::string& id) {
  const ModelEntry* entry = find_model(id);
  // An unknown id is refused here, before the folder is looked up and any job is made.
  if (!entry) return fail("unknown model: " + id);
  auto dir = models_dir();
  if (!dir) return Error{dir.error()};
  // A download of this model already running reports for this request too.
  start_download(pool, make_download_job(events, *entry, dir.value(), MODEL_BASE_URL));
  // Null means the request was accepted, not that the model has arrived.
  return Json(nullptr);
}

}  // namespace

void add_model_commands(CommandSurface& surface, std::shared_ptr<EventSink> events) {
  surface.add("list_models", Runs::AtOnce, {}, [](const Invocation&) { return list_models(); });

  surface.add<std::string>("delete_model", Runs::AtOnce, {"id"},
                           [](const Invocation&, std::string id) { return delete_model(id); });

  surface.add<std::string>("cancel_download", Runs::AtOnce, {"id"},
                           [](const Invocation&, std::string id) -> CommandResult {
                             if (!cancel_download(id)) {
                               return fail("no download of `" + id + "` is running");
                             }
                             return Json(nullptr);
                           });

  // The pool is captured by reference and must outlive the registered handler; the sink is shared,
  // so the handler keeps it alive.
  surface.add<std::string>(
      "download_model", Runs::AtOnce, {"id"},
      [&pool = surface.pool(), events](const Invocation&, std::string id) {
        return download_model(pool, events, id);
      });
}

}  // namespace deziv
