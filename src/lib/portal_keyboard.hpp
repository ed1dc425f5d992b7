#pragma once

// Keystrokes through the desktop's remote desktop portal
// (org.freedesktop.portal.RemoteDesktop), for Wayland desktops that give no
// application a virtual keyboard of its own (GNOME, KDE). The desktop asks
// the user once whether the program may use the keyboard; the session it
// grants is kept for the program's lifetime, so that each phrase does not
// bring the question back, and opened again if the desktop ends it. Where
// the portal can remember the answer, the token it gives is kept in the
// program's data folder, readable by the user alone.
//
// Keys go out as key symbols (NotifyKeyboardKeysym), which the desktop types
// on whatever layout the user has.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/text_output.hpp"
#include "base/result.hpp"

namespace deziv {

// The key symbol that types a character: Latin-1 characters are their own
// key symbols, every other character is 0x01000000 plus its code point; a
// line feed is Return and a tab is Tab. Other control characters type
// nothing (nullopt).
std::optional<std::uint32_t> keysym_for_character(char32_t character);

// The portal session every keyboard shares. Thread-safe; the calls block
// while the desktop asks the user.
class PortalKeyboardSession {
 public:
  // `restore_token_file` keeps the portal's permission across runs; none
  // asks every run.
  explicit PortalKeyboardSession(std::optional<std::filesystem::path> restore_token_file);
  ~PortalKeyboardSession();
  PortalKeyboardSession(const PortalKeyboardSession&) = delete;
  PortalKeyboardSession& operator=(const PortalKeyboardSession&) = delete;

  // How long the desktop may take to ask the user for keyboard access.
  static constexpr std::chrono::seconds kStartWait{120};

  // Opens and starts the session unless it runs already. Fails with a plain
  // reason when the desktop has no such portal or refuses keyboard access.
  Result<void> ensure_started();
  // One key symbol pressed (or released). A session the desktop has ended
  // meanwhile is opened again, once, before the key is given up.
  Result<void> send_keysym(std::uint32_t keysym, bool pressed);

 private:
  class State;
  std::unique_ptr<State> state_;
};

// A keyboard on the shared session, opening it first where needed: fails at
// once when the portal or its RemoteDesktop interface is missing, or when
// the user refused ("the desktop refused keyboard access").
Result<std::unique_ptr<KeyboardSimulator>> open_portal_keyboard(
    const std::shared_ptr<PortalKeyboardSession>& session);

// How open_portal_keyboard fails on a desktop without the portal, where
// another way of sending keys may still serve.
inline constexpr const char* kNoKeyboardPortal = "this desktop has no portal for keyboard input";
// How it fails when the user (or the desktop) said no.
inline constexpr const char* kKeyboardAccessRefused = "the desktop refused keyboard access";

// The file where the portal's restore token is kept: in the program's data
// folder.
Result<std::filesystem::path> portal_restore_token_file();

// The token kept in `file`; empty when there is none.
std::string load_restore_token(const std::filesystem::path& file);
// Keeps the token in `file`, written whole or not at all and readable by the
// user alone, since whoever holds it may type on this desktop unasked.
Result<void> save_restore_token(const std::filesystem::path& file, const std::string& token);

}  // namespace deziv
