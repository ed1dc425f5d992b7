#pragma once

// The five-field summary of the dictation state sent as "voice://status".

#include <optional>
#include <string>

#include "base/json.hpp"

namespace deziv {

struct StatusSnapshot {
  bool armed = false;
  bool recording = false;
  bool busy = false;
  bool engine_running = false;
  std::optional<std::string> model_id;  // the running server's model, not the setting

  // The status widget shows itself for these.
  bool active() const { return recording || busy; }
  bool operator==(const StatusSnapshot&) const = default;
};

Json status_to_json(const StatusSnapshot& status);

}  // namespace deziv
