#pragma once

// A window of the program: a GTK window created hidden from its static
// definition, with a web view that shows one built-in page. The page may ask
// for a few operations on its own window (minimise, close, show, drag).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace deziv {

struct WindowDefinition {
  const char* label;
  const char* page;
  const char* title;
  int width;  // logical pixels
  int height;
  int min_width;  // 0: no minimum
  int min_height;
  bool decorated;
  bool resizable;
  bool transparent;  // otherwise opaque in `background`
  const char* background;
  bool always_on_top;
  bool in_taskbar;
  // The widget must never take the keyboard from the application the user
  // dictates into.
  bool takes_focus;
};

inline constexpr WindowDefinition kDashboardWindow{
    "main", "index.html", "Zelvik Deziv", 500,       472,   440,  420,
    false,  true,         false,          "#0B0E14", false, true, true};

inline constexpr WindowDefinition kWidgetWindow{"overlay",
                                                "overlay.html",
                                                "Zelvik Deziv — Status",
                                                192,
                                                52,
                                                0,
                                                0,
                                                false,
                                                false,
                                                true,
                                                nullptr,
                                                true,
                                                false,
                                                false};

class PageWindow {
 public:
  // `automation` marks the view as driven by WebDriver (test mode only).
  PageWindow(const WindowDefinition& definition, GtkApplication* app, WebKitWebContext* context,
             WebKitUserContentManager* content, bool automation);
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // True when the page shown is one of the program's own.
  bool shows_own_page() const;
  // True while the window is on the screen: shown, mapped and not minimised.
  bool on_screen() const;

  void load_page();

  void minimize();
  void hide();
  // Un-minimises, shows and focuses the window.
  void show_and_focus();
  // Starts a window-manager move with the button press that is still held.
  void start_drag();

  // The last button press on the page, for drags and menus; may be null.
  const GdkEvent* last_button_press() const { return last_press_; }

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);

  std::string label_;
  std::string page_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GdkEvent* last_press_ = nullptr;
};

}  // namespace deziv
