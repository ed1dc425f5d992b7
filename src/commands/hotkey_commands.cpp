#include "commands/hotkey_commands.hpp"

namespace deziv {
namespace {

constexpr const char* kInvalidHotkey = "Invalid hotkey: ";
constexpr const char* kCouldNotRegister = "Couldn't register hotkey: ";

}  // namespace

void add_hotkey_commands(CommandSurface& surface, std::shared_ptr<GlobalHotkeys> hotkeys) {
  surface.add<std::string>(
      "set_hotkey", Runs::AtOnce, {"accelerator"},
      [hotkeys](const Invocation&, std::string text) -> CommandResult {
        if (!hotkeys) return fail(std::string(kCouldNotRegister) + "no global hotkey service");
        // Released before the new text is even looked at: a text that does not
        // parse leaves no hotkey behind.
        hotkeys->unregister_all();
        auto accelerator = parse_accelerator(text);
        if (!accelerator) return fail(kInvalidHotkey + accelerator.error());
        if (auto registered = hotkeys->register_hotkey(accelerator.value()); !registered) {
          return fail(kCouldNotRegister + registered.error());
        }
        return Json(nullptr);
      });
}

void register_default_hotkey(GlobalHotkeys& hotkeys) {
  auto accelerator = parse_accelerator(kDefaultHotkey);
  if (accelerator) (void)hotkeys.register_hotkey(accelerator.value());
}

}  // namespace deziv
