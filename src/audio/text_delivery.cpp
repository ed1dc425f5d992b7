#include "audio/text_delivery.hpp"

#include <atomic>
#include <optional>
#include <thread>

#include "audio/paste_keys.hpp"
#include "audio/transcript_cleanup.hpp"
#include "base/utf8.hpp"

namespace deziv {
namespace {

Result<void> set_selection(TextOutput& output, const std::string& text, bool primary) {
  auto clipboard = output.open_clipboard();
  if (!clipboard) return fail("clipboard unavailable: " + clipboard.error());
  auto set =
      primary ? clipboard.value()->set_primary_text(text) : clipboard.value()->set_text(text);
  if (!set) {
    return fail((primary ? "couldn't set the primary selection: " : "couldn't set clipboard: ") +
                set.error());
  }
  return {};
}

bool no_way_to_send_keys(const Result<std::unique_ptr<KeyboardSimulator>>& keyboard) {
  return !keyboard && keyboard.error() == kNoWayToSendKeys;
}

Result<Delivery> type(TextOutput& output, const std::string& text, std::stop_token stop);

// The clipboard's text, when it can be read and holds one.
std::optional<std::string> clipboard_text(TextOutput& output) {
  auto clipboard = output.open_clipboard();
  if (!clipboard) return std::nullopt;
  auto text = clipboard.value()->text();
  return text ? text.value() : std::nullopt;
}

// Puts `previous` back once the application has had time to take the paste,
// unless the clipboard no longer holds the pasted text (the user or another
// application copied something meanwhile, which must stay). The paste has
// happened either way, so a failure here changes nothing the user sees.
// The wait is not cut short by a stop: put back too early, the earlier text
// would be what the application pastes.
void restore_clipboard(TextOutput& output, const std::string& pasted,
                       const std::string& previous) {
  std::this_thread::sleep_for(kClipboardRestoreDelay);
  if (clipboard_text(output) == pasted) (void)set_clipboard_text(output, previous);
}

Result<Delivery> paste(TextOutput& output, const std::string& text, std::stop_token stop,
                       ClipboardAfterPaste after_paste) {
  const std::optional<std::string> previous =
      after_paste == ClipboardAfterPaste::Restore ? clipboard_text(output) : std::nullopt;
  if (auto set = set_clipboard_text(output, text); !set) {
    // Where the clipboard cannot be set from the background, the keys
    // still can type the text.
    if (set.error() == std::string("clipboard unavailable: ") + kNoWayToSetClipboard) {
      auto typed = type(output, text, std::move(stop));
      if (typed && typed.value() == Delivery::Done) return Delivery::TypedInstead;
      return typed;
    }
    return Error{set.error()};
  }
  auto keyboard = output.create_keyboard();
  if (no_way_to_send_keys(keyboard)) return Delivery::OnClipboardOnly;
  if (!keyboard) return fail("input backend: " + keyboard.error());
  KeyboardSimulator& keys = *keyboard.value();
  // A window whose class cannot be read gets the keys most windows take.
  auto window = keys.focused_window_class();
  const PasteKeys paste_keys = paste_keys_for(window ? window.value() : WindowClass{});
  if (paste_keys.primary) {
    if (auto set = set_primary_text(output, text); !set) return Error{set.error()};
  }
  std::this_thread::sleep_for(kPasteSettleDelay);
  // A modifier left down by a failed step is released with the simulator.
  Result<void> step;
  for (SimulatedKey modifier : paste_keys.modifiers) {
    if (step) step = keys.press(modifier);
  }
  if (step) step = keys.click(paste_keys.key);
  for (auto modifier = paste_keys.modifiers.rbegin(); modifier != paste_keys.modifiers.rend();
       ++modifier) {
    if (step) step = keys.release(*modifier);
  }
  if (!step) return fail("couldn't paste: " + step.error());
  if (previous && *previous != text) restore_clipboard(output, text, *previous);
  return Delivery::Done;
}

Result<Delivery> type(TextOutput& output, const std::string& text, std::stop_token stop) {
  auto keyboard = output.create_keyboard();
  if (no_way_to_send_keys(keyboard)) {
    if (auto set = set_clipboard_text(output, text); !set) return Error{set.error()};
    return Delivery::OnClipboardOnly;
  }
  if (!keyboard) return fail("input backend: " + keyboard.error());
  if (auto typed = keyboard.value()->enter_text(text, std::move(stop)); !typed) {
    return fail("couldn't type text: " + typed.error());
  }
  return Delivery::Done;
}

}  // namespace

Result<void> set_clipboard_text(TextOutput& output, const std::string& text) {
  return set_selection(output, text, false);
}

Result<void> set_primary_text(TextOutput& output, const std::string& text) {
  return set_selection(output, text, true);
}

Result<Delivery> deliver_text(TextOutput& output, const std::string& text, OutputMode mode,
                              std::stop_token stop, ClipboardAfterPaste after_paste) {
  switch (mode) {
    case OutputMode::Clipboard:
      if (auto set = set_clipboard_text(output, text); !set) return Error{set.error()};
      return Delivery::Done;
    case OutputMode::Paste:
      return paste(output, text, std::move(stop), after_paste);
    case OutputMode::Type:
      return type(output, text, std::move(stop));
  }
  return Delivery::Done;
}

void finish_transcript(EventSink& events, TextOutput& output, std::string_view answer,
                       const Config& settings, std::stop_token typing_stop) {
  finish_transcript(events, output, answer, settings,
                    TranscriptReplacements(settings.replacements), std::move(typing_stop));
}

void finish_transcript(EventSink& events, TextOutput& output, std::string_view answer,
                       const Config& settings, const TranscriptReplacements& replacements,
                       std::stop_token typing_stop) {
  const std::string cleaned = clean_transcript(answer, settings.cleanup);
  if (cleaned.empty()) {
    events.log("Engine returned no speech (too quiet, or only background noise).");
    return;
  }
  // A phrase that the user's replacements remove as a whole (a filler word
  // replaced by nothing) leaves nothing to announce or deliver.
  const std::string text = replacements.apply(cleaned);
  if (text.empty()) return;
  events.emit(kTranscriptEvent, Json(text));
  // Characters, not bytes: a letter with an accent is one key to type.
  const bool too_long_to_type = settings.output == OutputMode::Type &&
                                utf8_code_points(text).size() > kMostCharactersTyped;
  const OutputMode mode = too_long_to_type ? OutputMode::Clipboard : settings.output;
  auto delivered =
      deliver_text(output, text, mode, std::move(typing_stop),
                   settings.restore_clipboard ? ClipboardAfterPaste::Restore
                                              : ClipboardAfterPaste::Keep);
  if (!delivered) {
    events.log("Output failed: " + delivered.error());
    return;
  }
  if (too_long_to_type) {
    events.log(kTooLongToType);
  } else if (delivered.value() == Delivery::OnClipboardOnly) {
    events.log(kNoWayToType);
  } else if (delivered.value() == Delivery::TypedInstead) {
    // Once in a run: the desktop will not change its mind, and a line with
    // every phrase would bury the Activity card.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) events.log(kTypedInstead);
  }
}

}  // namespace deziv
