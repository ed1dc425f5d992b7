/*
 * Parses hotkey texts into an Accelerator and writes them out again in two notations.
 * parse_accelerator splits the text at the plus signs, looks up all tokens but the last as
 * modifiers and the last as the key, and stops at the first problem with a message for the user.
 * The lookups go through lower-case tables, so tokens are lowered before they are compared. Each
 * key carries a label for people and a keysym for the desktop, and the two writers differ in which
 * one they use.
 */
#include "commands/accelerator.hpp"

#include <array>
#include <optional>
#include <vector>

namespace deziv {
namespace {

enum class ModifierKey { Control, Shift, Alt, Super };

// The word must be lower case, since modifier_named compares it with a lowered token.
struct ModifierWord {
  std::string_view word;
  ModifierKey key;
};

// On Linux the Command words mean Control, as they do for a text that was
// written for several systems at once.
constexpr std::array<ModifierWord, 12> kModifierWords{{
    {"shift", ModifierKey::Shift},
    {"control", ModifierKey::Control},
    {"ctrl", ModifierKey::Control},
    {"alt", ModifierKey::Alt},
    {"option", ModifierKey::Alt},
    {"super", ModifierKey::Super},
    {"command", ModifierKey::Control},
    {"cmd", ModifierKey::Control},
    {"commandorcontrol", ModifierKey::Control},
    {"commandorctrl", ModifierKey::Control},
    {"cmdorcontrol", ModifierKey::Control},
    {"cmdorctrl", ModifierKey::Control},
}};

// Several names may share one label and keysym: "esc" and "escape" give equal accelerators. A name
// must be in lower case and must not contain a plus sign, which would be split before the lookup.
struct NamedKey {
  std::string_view name;  // matched without regard to case
  std::string_view label;
  std::string_view keysym;
};

// Keys other than letters, digits and F1..F24, with the other names people
// give them. The keys of the numeric keypad, the lock and media keys go by
// the names the pages give them ("Numpad1", "MediaPlayPause").
constexpr NamedKey kNamedKeys[] = {
    {"space", "Space", "space"},
    {"enter", "Enter", "Return"},
    {"return", "Enter", "Return"},
    {"tab", "Tab", "Tab"},
    {"escape", "Escape", "Escape"},
    {"esc", "Escape", "Escape"},
    {"backspace", "Backspace", "BackSpace"},
    {"delete", "Delete", "Delete"},
    {"del", "Delete", "Delete"},
    {"insert", "Insert", "Insert"},
    {"home", "Home", "Home"},
    {"end", "End", "End"},
    {"pageup", "PageUp", "Prior"},
    {"pagedown", "PageDown", "Next"},
    {"up", "Up", "Up"},
    {"down", "Down", "Down"},
    {"left", "Left", "Left"},
    {"right", "Right", "Right"},
    {"-", "-", "minus"},
    {"minus", "-", "minus"},
    {"=", "=", "equal"},
    {"equal", "=", "equal"},
    {",", ",", "comma"},
    {"comma", ",", "comma"},
    {".", ".", "period"},
    {"period", ".", "period"},
    {"/", "/", "slash"},
    {"slash", "/", "slash"},
    {";", ";", "semicolon"},
    {"semicolon", ";", "semicolon"},
    {"'", "'", "apostrophe"},
    {"quote", "'", "apostrophe"},
    {"[", "[", "bracketleft"},
    {"bracketleft", "[", "bracketleft"},
    {"]", "]", "bracketright"},
    {"bracketright", "]", "bracketright"},
    {"\\", "\\", "backslash"},
    {"backslash", "\\", "backslash"},
    {"`", "`", "grave"},
    {"backquote", "`", "grave"},
    {"pause", "Pause", "Pause"},
    {"scrolllock", "ScrollLock", "Scroll_Lock"},
    {"printscreen", "PrintScreen", "Print"},
    {"numpad0", "Numpad0", "KP_0"},
    {"numpad1", "Numpad1", "KP_1"},
    {"numpad2", "Numpad2", "KP_2"},
    {"numpad3", "Numpad3", "KP_3"},
    {"numpad4", "Numpad4", "KP_4"},
    {"numpad5", "Numpad5", "KP_5"},
    {"numpad6", "Numpad6", "KP_6"},
    {"numpad7", "Numpad7", "KP_7"},
    {"numpad8", "Numpad8", "KP_8"},
    {"numpad9", "Numpad9", "KP_9"},
    {"numpadadd", "NumpadAdd", "KP_Add"},
    {"numpadsubtract", "NumpadSubtract", "KP_Subtract"},
    {"numpadmultiply", "NumpadMultiply", "KP_Multiply"},
    {"numpaddivide", "NumpadDivide", "KP_Divide"},
    {"numpaddecimal", "NumpadDecimal", "KP_Decimal"},
    {"numpadenter", "NumpadEnter", "KP_Enter"},
    {"mediaplaypause", "MediaPlayPause", "XF86AudioPlay"},
    {"mediastop", "MediaStop", "XF86AudioStop"},
    {"mediatracknext", "MediaTrackNext", "XF86AudioNext"},
    {"mediatrackprevious", "MediaTrackPrevious", "XF86AudioPrev"},
    {"audiovolumemute", "AudioVolumeMute", "XF86AudioMute"},
    {"audiovolumeup", "AudioVolumeUp", "XF86AudioRaiseVolume"},
    {"audiovolumedown", "AudioVolumeDown", "XF86AudioLowerVolume"},
};

constexpr int kHighestFunctionKey = 24;

// Changes ASCII letters only and ignores the locale, so the bytes of other UTF-8 characters pass
// through untouched.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::optional<ModifierKey> modifier_named(std::string_view token) {
  std::string name = lowered(token);
  for (const auto& word : kModifierWords) {
    if (word.word == name) return word.key;
  }
  return std::nullopt;
}

struct Key {
  std::string label;
  std::string keysym;
};

// Tries a single letter or digit, then a function key, then the table. Gives nothing for an
// unknown name, which the caller turns into an error.
std::optional<Key> key_named(std::string_view token) {
  std::string name = lowered(token);
  if (name.size() == 1 &&
      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
    std::string label = name;
    // Digits sort before 'a' and stay as they are. For "D" or "d" the label is "D" and the keysym
    // "d"; for "7" both are "7".
    if (label[0] >= 'a') label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return Key{label, name};
  }
  // F1..F24, written without leading zeros.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] >= '1' && name[1] <= '9') {
    // "f12" builds 1, then 1 * 10 + 2 = 12. The length limit allows at most two digits, so F25 to
    // F99 reach the check below and are refused there. A lone "f" has already been taken as a
    // letter.
    int number = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      number = number * 10 + (name[i] - '0');
    }
    if (number > kHighestFunctionKey) return std::nullopt;
    std::string label = "F" + std::to_string(number);
    return Key{label, label};
  }
  for (const auto& key : kNamedKeys) {
    if (key.name == name) return Key{std::string(key.label), std::string(key.keysym)};
  }
  return std::nullopt;
}

// Only sets flags, so a repeated modifier does no harm: "Ctrl+Control+D" equals "Ctrl+D".
void apply(Accelerator& accelerator, ModifierKey modifier) {
  switch (modifier) {
    case ModifierKey::Control:
      accelerator.control = true;
      break;
    case ModifierKey::Shift:
      accelerator.shift = true;
      break;
    case ModifierKey::Alt:
      accelerator.alt = true;
      break;
    case ModifierKey::Super:
      accelerator.super = true;
      break;
  }
}

// Keeps empty pieces so that the parser can report them: "Ctrl+" gives "Ctrl" and "". There is at
// least one token even without a plus sign, so back() on the result is valid. The views point into
// the text, which must outlive them.
std::vector<std::string_view> split_at_plus(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      return tokens;
    }
    tokens.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return fail("the hotkey is empty");
  auto tokens = split_at_plus(text);
  const std::string_view key_token = tokens.back();
  // Also catches a plus sign meant as the key: "Ctrl++" ends in an empty token. The plus key of
  // the numeric keypad is written "NumpadAdd".
  if (key_token.empty()) return fail("no key after the last \"+\" in " + quoted(text));
  Accelerator accelerator;

  // Stops before the last token, which is the key and is looked up after the loop.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    std::string_view token = tokens[i];
    if (token.empty()) return fail("an empty name between two \"+\" signs in " + quoted(text));
    if (auto modifier = modifier_named(token)) {
      apply(accelerator, *modifier);
      continue;
    }
    // A key stands where a modifier belongs. The last token decides the message: "D+Ctrl" has the
    // order wrong, while "D+F4" names two keys.
    if (key_named(token)) {
      if (modifier_named(key_token)) {
        return fail("the key " + quoted(token) + " must come last, after the modifiers");
      }
      return fail("more than one key: " + quoted(token) + " and " + quoted(key_token) +
                  "; a hotkey has exactly one");
    }
    return fail("unknown modifier " + quoted(token));
  }

  // Checked before the key lookup, which would only call the word an unknown key. For "Ctrl+Shift"
  // the message suggests "Ctrl+Shift+D".
  if (modifier_named(key_token)) {
    return fail("no key after the modifiers in " + quoted(text) + "; end it with a key, as in " +
                quoted(std::string(text) + "+D"));
  }
  auto key = key_named(key_token);
  if (!key) return fail("unknown key " + quoted(key_token));
  accelerator.keysym = std::move(key->keysym);
  accelerator.key_label = std::move(key->label);
  return accelerator;
}

// The order of modifiers is fixed, whatever order was typed: "shift+ctrl+d" comes out as
// "Ctrl+Shift+D". Every label is also a name that key_named knows, so the text of a parsed
// accelerator parses back to an equal one.
std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.control) text += "Ctrl+";
  if (accelerator.alt) text += "Alt+";
  if (accelerator.shift) text += "Shift+";
  if (accelerator.super) text += "Super+";
  return text + accelerator.key_label;
}

// Takes the keysym where accelerator_text takes the label, so "Ctrl+PageUp" becomes "CTRL+Prior".
std::string xdg_shortcut_trigger(const Accelerator& accelerator) {
  std::string trigger;
  if (accelerator.control) trigger += "CTRL+";
  if (accelerator.alt) trigger += "ALT+";
  if (accelerator.shift) trigger += "SHIFT+";
  if (accelerator.super) trigger += "LOGO+";
  return trigger + accelerator.keysym;
}

}  // namespace deziv
