#pragma once

// What the core may ask of the desktop shell beyond events. The core never
// touches GTK: the shell supplies the real implementation, tests supply a
// recording fake.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.hpp"
#include "base/result.hpp"

namespace deziv {

using RestartHook = std::function<void(const std::vector<std::string>& arguments)>;

// The application handle: events plus the few window operations the core and
// the commands need. Every method is callable from any thread; window work is
// carried out on the main thread and failures are ignored unless a result is
// returned.
class AppHandle : public EventSink {
 public:
  // Shows or hides the status widget after the decision of the widget rules;
  // `active` is true while recording or transcribing.
  virtual void update_widget_visibility(bool active) = 0;

  // Un-minimises, shows and focuses the dashboard window.
  virtual void show_dashboard_window() = 0;

  // Pops up the status widget menu over the window with this label, at the
  // pointer. The error is the menu layer's description.
  virtual Result<void> show_overlay_menu(std::string_view window_label) = 0;

  // Ends the event loop with exit code 0.
  virtual void quit_app() = 0;

  // Ends the program the way quit_app does (the exit handler runs), then
  // starts `executable` in its place with the arguments this process was
  // started with; `before`, when given, runs right before that with those
  // arguments. Returns only when the restart failed, with the reason. For
  // worker threads: the main loop must keep running to end the program.
  virtual Result<void> restart_app(const std::filesystem::path& executable,
                                   RestartHook before = {}) = 0;
};

}  // namespace deziv
