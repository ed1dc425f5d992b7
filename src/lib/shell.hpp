#pragma once

// The program itself: the GTK application with its single-instance rule, the
// two windows, the core built in start-up order, the tray and the status
// widget, and the exit that stops dictation and the engine.

#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "commands/app_handle.hpp"
#include "lib/gobject_ptr.hpp"
#include "lib/tray_state.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace deziv {

class Dictation;
class Core;
class PageBridge;
class PageWindow;
class Tray;
class WidgetWindow;

// A later launch passes this to ask the running instance to stay in the tray.
inline constexpr const char* kBackgroundFlag = "--background";

class Shell final : public AppHandle, public std::enable_shared_from_this<Shell> {
 public:
  // Runs the program and returns its exit status.
  static int run(int argc, char** argv);
  ~Shell() override;

  // AppHandle; every one callable from any thread.
  void emit(std::string_view event, const Json& payload) override;
  void update_widget_visibility(bool active) override;
  void show_dashboard_window() override;
  Result<void> show_overlay_menu(std::string_view window_label) override;
  void quit_app() override;
  Result<void> restart_app(const std::filesystem::path& executable, RestartHook before) override;

 private:
  struct RestartRequest {
    std::filesystem::path executable;
    RestartHook before;
    std::shared_ptr<OneShotSender<Result<void>>> reply;
  };

  Shell() = default;

  static void on_startup(GApplication*, gpointer self);
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);
  static gboolean on_terminate(gpointer self);

  // Start-up after the application owns its name on the session bus.
  Result<void> build();
  void create_windows();
  // A page's script has asked for its first command.
  void page_runs();
  void set_overlay_enabled(bool enabled);
  Result<void> show_overlay_menu_on_main(const std::string& window_label);
  PageWindow* window_with_label(std::string_view label) const;
  // Later requests fail at once: the exit no longer looks for them.
  std::optional<RestartRequest> take_restart();
  // After the exit handler of a restart: lets the new program own the
  // application's name on the session bus, or it would hand its launch to
  // this one.
  void release_bus_name();
  // At the very end of the exit: lets the core go, which joins the threads
  // it still has.
  void release_core();

  GtkApplication* app_ = nullptr;
  bool automation_ = false;
  int pages_running_ = 0;
  std::optional<std::string> startup_error_;

  // Main thread only.
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<PageWindow> dashboard_;
  std::unique_ptr<PageWindow> widget_;
  std::unique_ptr<PageBridge> dashboard_bridge_;
  std::unique_ptr<PageBridge> widget_bridge_;
  std::unique_ptr<WidgetWindow> widget_window_;
  std::unique_ptr<Core> core_;
  std::unique_ptr<Tray> tray_;
  TrayState tray_state_;

  std::mutex restart_mutex_;
  std::optional<RestartRequest> restart_;
  bool restart_taken_ = false;

  // Read by other threads for the widget's visibility.
  mutable std::mutex shared_mutex_;
  std::shared_ptr<Dictation> dictation_;
  std::shared_ptr<std::atomic<bool>> overlay_enabled_;
};

}  // namespace deziv
