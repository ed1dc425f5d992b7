/*
 * Encodes the status snapshot as a JSON object; without a model id, `modelId` is still present, as
 * null.
 */
#include "settings/status.hpp"

namespace deziv {

Json status_to_json(const StatusSnapshot& status) {
  Json json = Json::object();
  json["armed"] = status.armed;
  json["recording"] = status.recording;
  json["busy"] = status.busy;
  json["engineRunning"] = status.engine_running;
  json["modelId"] = status.model_id ? Json(*status.model_id) : Json(nullptr);
  return json;
}

}  // namespace deziv
