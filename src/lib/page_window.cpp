/*
 * Builds a GTK window around one web view and keeps that view on the program's own pages. The
 * constructor sets everything up but neither shows the window nor loads the page; load_page and
 * show_and_focus do that separately. Presses on the view are recorded by on_button_press for
 * start_drag to use later. Navigation is filtered in on_decide_policy, with the same origin test
 * that shows_own_page applies to the current address.
 */
#include "lib/page_window.hpp"

#include <gdk/gdkx.h>

#include "lib/page_origin.hpp"

namespace deziv {
namespace {

// Tries the current input event first, then the X server's clock, which needs a realized window.
// On other display systems the result stays GDK_CURRENT_TIME.
guint32 focus_timestamp(GtkWindow* window) {
  // A later launch arrives over D-Bus with no input event; without a real
  // timestamp focus-stealing prevention would leave the window behind others.
  guint32 time = gtk_get_current_event_time();
  if (time != GDK_CURRENT_TIME) return time;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
  return GDK_CURRENT_TIME;
}

}  // namespace

// The signal handlers below get this object's address, one reason why it cannot be copied.
PageWindow::PageWindow(const WindowDefinition& definition, GtkApplication* app,
                       WebKitWebContext* context, WebKitUserContentManager* content,
                       bool automation)
    : label_(definition.label), page_(definition.page) {
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, definition.title);
  gtk_window_set_default_size(window_, definition.width, definition.height);
  gtk_window_set_decorated(window_, definition.decorated);
  gtk_window_set_resizable(window_, definition.resizable);
  gtk_window_set_position(window_, GTK_WIN_POS_NONE);
  // Only min_width switches the hint on: the dashboard gets 440 by 420, the widget with its 0 gets
  // none.
  if (definition.min_width > 0) {
    GdkGeometry hints{};
    hints.min_width = definition.min_width;
    hints.min_height = definition.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_keep_above(window_, definition.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, !definition.in_taskbar);
  gtk_window_set_skip_pager_hint(window_, !definition.in_taskbar);
  // Both focus settings are needed: the first tells the window manager not to give the window the
  // keyboard at all, the second covers the moment it appears.
  if (!definition.takes_focus) {
    gtk_window_set_accept_focus(window_, FALSE);
    gtk_window_set_focus_on_map(window_, FALSE);
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  }

  // The context, the content manager and the automation flag can be set only while the view is
  // being constructed, hence g_object_new with properties and no setters afterwards.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, automation);

  // Zero alpha is the transparent case. The definition's background is parsed only for opaque
  // windows, so it may be null for a transparent one, as it is for the widget.
  GdkRGBA background{0, 0, 0, 0};
  if (definition.transparent) {
    GdkScreen* screen = gtk_window_get_screen(window_);
    // Without an RGBA visual the window keeps its default one and real transparency is not
    // available. App-paintable keeps GTK from drawing the theme's background behind the page.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  } else {
    gdk_rgba_parse(&background, definition.background);
  }
  webkit_web_view_set_background_color(view_, &background);

  // A window that cannot be resized takes the size its content asks for.
  if (!definition.resizable) {
    // For the widget this asks for 192 by 52; the default size set above does not hold for a
    // window that cannot be resized.
    gtk_widget_set_size_request(GTK_WIDGET(view_), definition.width, definition.height);
  }
  // The container takes over the view's floating reference, so view_ is a borrowed pointer that is
  // good for as long as the window holds the view.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
}

// False before the first load too, when the view has no address yet.
bool PageWindow::shows_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && is_own_page_uri(uri);
}

// A window that was never realized has no GdkWindow and counts as off the screen. Being covered by
// other windows does not count.
bool PageWindow::on_screen() const {
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!window) return false;
  return (gdk_window_get_state(window) &
          (GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_ICONIFIED)) == 0;
}

void PageWindow::load_page() {
  webkit_web_view_load_uri(view_, page_url(page_).c_str());
}

void PageWindow::minimize() {
  gtk_window_iconify(window_);
}

void PageWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}

// The order matters: showing the window realizes it, and focus_timestamp needs the GdkWindow from
// that step to ask the X server for a time.
void PageWindow::show_and_focus() {
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present_with_time(window_, focus_timestamp(window_));
}

// The window manager needs the button, the root position and the time of the press that began the
// drag. After a double click the last event is of type GDK_2BUTTON_PRESS, so no drag starts.
void PageWindow::start_drag() {
  if (!last_press_ || last_press_->type != GDK_BUTTON_PRESS) return;
  const GdkEventButton& press = last_press_->button;
  gtk_window_begin_move_drag(window_, static_cast<gint>(press.button),
                             static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                             press.time);
}

// Returning TRUE stops GTK's default, which would destroy the window and the view with it.
gboolean PageWindow::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  // Closing only hides: the program lives on in the tray until "Quit".
  gtk_widget_hide(widget);
  return TRUE;
}

// GTK's event is valid only during the handler, so a copy is kept. The previous copy is freed
// first; just one is held at a time.
gboolean PageWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* page = static_cast<PageWindow*>(self);
  if (page->last_press_) gdk_event_free(page->last_press_);
  page->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;  // the page still gets the click
}

// TRUE means the decision has been made here, FALSE leaves it to WebKit, which then goes ahead.
// Response decisions take that second way.
gboolean PageWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  // Links and scripts that ask for a new window are refused whatever their address, even one of
  // the program's own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  // Any frame of either window may show only the program's own pages: no
  // other origin ever runs where the command bridge is reachable.
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // A missing address counts as foreign, and so does about:blank, because it lacks the program's
  // origin.
  if (!uri || !is_own_page_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean PageWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                     WebKitHitTestResult*, gpointer) {
  // The pages bring their own menus; the browser's (reload, inspect) has no
  // place in an application window.
  return TRUE;
}

}  // namespace deziv
