/*
 * Registers the two device-list commands over one shared device watch, held weakly and locked per
 * call, so that the registered handlers don't keep it alive between calls.
 */
#include "audio/device_commands.hpp"

namespace deziv {

void add_device_commands(CommandSurface& surface, std::weak_ptr<DeviceWatch> watch) {
  surface.add("list_input_devices", Runs::AtOnce, {}, [watch](const Invocation&) -> CommandResult {
    auto devices = watch.lock();
    return devices ? Json(devices->inputs()) : Json::array();
  });
  surface.add("list_output_devices", Runs::AtOnce, {}, [watch](const Invocation&) -> CommandResult {
    auto devices = watch.lock();
    return devices ? Json(devices->outputs()) : Json::array();
  });
}

}  // namespace deziv
