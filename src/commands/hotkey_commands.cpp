#include "commands/hotkey_commands.hpp"

#include <mutex>

#include "base/event_names.hpp"

namespace deziv {
namespace {

constexpr const char* kInvalidHotkey = "Invalid hotkey: ";
constexpr const char* kCouldNotRegister = "Couldn't register hotkey: ";

// The last outcome of set_hotkey; the mutex guards only the copy.
struct LastHotkeyOutcome {
  std::mutex mutex;
  Json record{{"accelerator", nullptr}, {"keys", nullptr}, {"error", nullptr}};
};

CommandResult set_hotkey(GlobalHotkeys* hotkeys, const std::string& text, std::string& keys) {
  if (!hotkeys) return fail(std::string(kCouldNotRegister) + "no global hotkey service");
  // Released before the new text is even looked at: a text that does not
  // parse leaves no hotkey behind.
  hotkeys->unregister_all();
  auto accelerator = parse_accelerator(text);
  if (!accelerator) return fail(kInvalidHotkey + accelerator.error());
  keys = accelerator_text(accelerator.value());
  if (auto registered = hotkeys->register_hotkey(accelerator.value()); !registered) {
    return fail(kCouldNotRegister + registered.error());
  }
  return Json(nullptr);
}

}  // namespace

void add_hotkey_commands(CommandSurface& surface, std::shared_ptr<GlobalHotkeys> hotkeys,
                         std::shared_ptr<EventSink> events) {
  auto last = std::make_shared<LastHotkeyOutcome>();
  surface.add<std::string>(
      "set_hotkey", Runs::AtOnce, {"accelerator"},
      [hotkeys, events, last](const Invocation&, std::string text) -> CommandResult {
        // A text that does not parse is shown as it was written.
        std::string keys = text;
        CommandResult outcome = set_hotkey(hotkeys.get(), text, keys);
        Json record{{"accelerator", text},
                    {"keys", keys},
                    {"error", outcome ? Json(nullptr) : Json(outcome.error())}};
        {
          std::lock_guard lock(last->mutex);
          last->record = record;
        }
        if (events) events->emit(kHotkeyEvent, record);
        return outcome;
      });
  surface.add("hotkey_status", Runs::AtOnce, {}, [last](const Invocation&) -> CommandResult {
    std::lock_guard lock(last->mutex);
    return last->record;
  });
}

void register_default_hotkey(GlobalHotkeys& hotkeys) {
  auto accelerator = parse_accelerator(kDefaultHotkey);
  if (accelerator) (void)hotkeys.register_hotkey(accelerator.value());
}

}  // namespace deziv
