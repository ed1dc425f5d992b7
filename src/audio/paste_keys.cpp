#include "audio/paste_keys.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace deziv {
namespace {

enum class Paste { ControlShiftV, ShiftInsert };

struct Application {
  std::string_view window_class;  // lower case
  Paste paste;
};

// Window class names (instance or class, lower case) of the applications
// that do not paste with Ctrl+V; for native Wayland windows, their app ids,
// which the compositor gives for both names.
constexpr Application kApplications[] = {
    // VTE terminals
    {"gnome-terminal", Paste::ControlShiftV},
    {"gnome-terminal-server", Paste::ControlShiftV},
    {"tilix", Paste::ControlShiftV},
    {"terminator", Paste::ControlShiftV},
    {"xfce4-terminal", Paste::ControlShiftV},
    {"sakura", Paste::ControlShiftV},
    {"lxterminal", Paste::ControlShiftV},
    {"mate-terminal", Paste::ControlShiftV},
    // other terminals with Ctrl+Shift+V
    {"konsole", Paste::ControlShiftV},
    {"alacritty", Paste::ControlShiftV},
    {"kitty", Paste::ControlShiftV},
    {"org.wezfurlong.wezterm", Paste::ControlShiftV},
    {"terminology", Paste::ControlShiftV},
    {"qterminal", Paste::ControlShiftV},
    // the same terminals' Wayland app ids, and terminals that are Wayland
    // only
    {"org.gnome.terminal", Paste::ControlShiftV},
    {"org.gnome.console", Paste::ControlShiftV},
    {"kgx", Paste::ControlShiftV},
    {"org.gnome.ptyxis", Paste::ControlShiftV},
    {"com.gexperts.tilix", Paste::ControlShiftV},
    {"com.raggesilver.blackbox", Paste::ControlShiftV},
    {"org.kde.konsole", Paste::ControlShiftV},
    {"foot", Paste::ControlShiftV},
    {"footclient", Paste::ControlShiftV},
    {"com.mitchellh.ghostty", Paste::ControlShiftV},
    // terminals whose Shift+Insert pastes the primary selection
    {"xterm", Paste::ShiftInsert},
    {"uxterm", Paste::ShiftInsert},
    {"urxvt", Paste::ShiftInsert},
    {"rxvt", Paste::ShiftInsert},
    {"st", Paste::ShiftInsert},
    {"st-256color", Paste::ShiftInsert},
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

const Application* find_application(const WindowClass& window) {
  for (const std::string& name : {lower(window.name), lower(window.instance)}) {
    for (const Application& application : kApplications) {
      if (!name.empty() && application.window_class == name) return &application;
    }
  }
  return nullptr;
}

}  // namespace

PasteKeys paste_keys_for(const WindowClass& window) {
  const Application* application = find_application(window);
  if (!application) return {{SimulatedKey::Control}, SimulatedKey::V, false};
  switch (application->paste) {
    case Paste::ControlShiftV:
      return {{SimulatedKey::Control, SimulatedKey::Shift}, SimulatedKey::V, false};
    case Paste::ShiftInsert:
      return {{SimulatedKey::Shift}, SimulatedKey::Insert, true};
  }
  return {{SimulatedKey::Control}, SimulatedKey::V, false};
}

}  // namespace deziv
