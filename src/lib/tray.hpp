#pragma once

// The tray icon with its menu, through libayatana-appindicator3 (or the older
// libappindicator3) loaded at run time: desktops without either library can
// still start the program far enough to say why the tray is missing.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "base/result.hpp"

namespace deziv {

struct TrayActions {
  std::function<void()> show_dashboard;
  // Called with the new state of the "Status overlay" check item.
  std::function<void(bool)> overlay_toggled;
  std::function<void()> quit;
};

class Tray {
 public:
  // Builds the menu and the indicator; the error names what failed.
  static Result<std::unique_ptr<Tray>> create(TrayActions actions);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  Tray() = default;
  static void on_show(GtkMenuItem*, gpointer self);
  static void on_overlay(GtkCheckMenuItem* item, gpointer self);
  static void on_quit(GtkMenuItem*, gpointer self);

  TrayActions actions_;
  void* library_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GObject* indicator_ = nullptr;
};

}  // namespace deziv
