#pragma once

// The tray icon with its menu, through libayatana-appindicator3 (or the older
// libappindicator3) loaded at run time: desktops without either library can
// still start the program far enough to say why the tray is missing.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "lib/tray_state.hpp"

namespace deziv {

struct TrayActions {
  std::function<void()> show_dashboard;
  // Switch dictation on and off, as the dashboard's power button does.
  std::function<void()> start_dictation;
  std::function<void()> stop_dictation;
  // Called with the new state of the "Status widget" check item.
  std::function<void(bool)> overlay_toggled;
  std::function<void()> quit;
};

class Tray {
 public:
  // Builds the menu and the indicator; the error names what failed.
  static Result<std::unique_ptr<Tray>> create(TrayActions actions);
  ~Tray();
  Tray(const Tray&) = delete;
  // Main thread only: the title, the icon and the menu items that apply.
  void show(const TrayState& state);
  Tray& operator=(const Tray&) = delete;

 private:
  Tray() = default;
  static void on_show(GtkMenuItem*, gpointer self);
  static void on_start(GtkMenuItem*, gpointer self);
  static void on_stop(GtkMenuItem*, gpointer self);
  static void on_overlay(GtkCheckMenuItem* item, gpointer self);
  static void on_quit(GtkMenuItem*, gpointer self);

  TrayActions actions_;
  void* library_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GObject* indicator_ = nullptr;
  GtkWidget* start_item_ = nullptr;
  GtkWidget* stop_item_ = nullptr;
  void (*set_title_)(GObject*, const gchar*) = nullptr;
  void (*set_icon_)(GObject*, const gchar*, const gchar*) = nullptr;
  // The icon files; the recording one is empty where it could not be made.
  std::string icon_file_;
  std::string recording_icon_file_;
  bool showing_recording_ = false;
};

}  // namespace deziv
