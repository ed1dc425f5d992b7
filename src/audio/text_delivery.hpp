#pragma once

// The end of every transcription: clean the text, announce it to the
// windows, and paste it, type it or leave it on the clipboard.

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "audio/replacements.hpp"
#include "audio/text_output.hpp"
#include "base/result.hpp"
#include "base/event_sink.hpp"
#include "settings/config.hpp"

namespace deziv {

// The pause between writing the clipboard and pressing the paste keys, so
// that the focused application sees the new content.
inline constexpr auto kPasteSettleDelay = std::chrono::milliseconds(90);

// How long the clipboard holds a pasted text before the text that was there
// before comes back (when the user asked for that): time for the focused
// application to ask for the paste, and for a slow one to be answered.
inline constexpr auto kClipboardRestoreDelay = std::chrono::milliseconds(300);

// Whether a paste leaves the pasted text on the clipboard or puts back the
// text that was there before.
enum class ClipboardAfterPaste { Keep, Restore };

Result<void> set_clipboard_text(TextOutput& output, const std::string& text);
Result<void> set_primary_text(TextOutput& output, const std::string& text);

// The longest text typed key by key, in characters. At some 80 characters a
// second that is 25 seconds of keys; a longer text goes to the clipboard for
// the user to paste.
inline constexpr std::size_t kMostCharactersTyped = 2000;

inline constexpr const char* kTooLongToType =
    "The text was too long to type; it is on the clipboard — paste it with Ctrl+V.";

inline constexpr const char* kNoWayToType =
    "This desktop lets no program type into other windows; the text is on the clipboard.";

inline constexpr const char* kTypedInstead =
    "This desktop lets no program set the clipboard from the background; the text was typed "
    "instead of pasted.";

enum class Delivery {
  Done,
  // Paste mode on a desktop whose clipboard the program cannot set
  // (kNoWayToSetClipboard): the text was typed instead.
  TypedInstead,
  // The desktop lets no program send keys (kNoWayToSendKeys): the text
  // could only be put on the clipboard.
  OnClipboardOnly,
};

// Puts the text into the focused application as `mode` says. Pasting
// presses the paste keys of the focused application (paste_keys_for), and
// with ClipboardAfterPaste::Restore puts the clipboard's earlier text back
// kClipboardRestoreDelay later, unless another application has set the
// clipboard meanwhile. Typing ends early, with what was typed so far, once
// `stop` is requested.
Result<Delivery> deliver_text(TextOutput& output, const std::string& text, OutputMode mode,
                              std::stop_token stop = {},
                              ClipboardAfterPaste after_paste = ClipboardAfterPaste::Keep);

// Cleans the recogniser's answer with the job's settings, applies the user's
// replacements and delivers it: an empty clean text is logged as no speech,
// one that the replacements empty is dropped quietly; otherwise
// "voice://transcript" goes out first, then the delivery, whose failure becomes one log line.
// Typing ends early once `typing_stop` is requested. A text to be typed that
// is longer than kMostCharactersTyped goes to the clipboard instead, and a
// log line (kTooLongToType) says so; so does a text to be typed or pasted on
// a desktop that takes no keys from programs (kNoWayToType), and, once in a
// run, a text typed because the clipboard could not be set (kTypedInstead).
// `replacements` are the settings' rules, read already.
void finish_transcript(EventSink& events, TextOutput& output, std::string_view answer,
                       const Config& settings, const TranscriptReplacements& replacements,
                       std::stop_token typing_stop = {});
// Reads the settings' rules itself.
void finish_transcript(EventSink& events, TextOutput& output, std::string_view answer,
                       const Config& settings, std::stop_token typing_stop = {});

}  // namespace deziv
