// The least a program that shows the dashboard and the status widget can
// cost: two windows of the program's sizes, each with a web view on one of
// the built-in pages from the program's own scheme, one shared web context,
// and nothing else (no bridge, no audio, no engine, no tray).
//
// Prints "loaded" on its standard output once both pages have finished
// loading, then runs until it is ended.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "lib/gobject_ptr.hpp"
#include "lib/page_origin.hpp"
#include "lib/page_scheme.hpp"
#include "lib/page_window.hpp"
#include "lib/shell_resources.hpp"

namespace {

int g_pages_loading = 0;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (--g_pages_loading == 0) {
    std::printf("loaded\n");
    std::fflush(stdout);
  }
}

void show_page(const deziv::WindowDefinition& definition, WebKitWebContext* context) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), definition.title);
  gtk_window_set_default_size(GTK_WINDOW(window), definition.width, definition.height);
  gtk_window_set_decorated(GTK_WINDOW(window), definition.decorated);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  GdkRGBA background{0, 0, 0, 0};
  if (definition.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_window_get_screen(GTK_WINDOW(window)))) {
      gtk_widget_set_visual(window, rgba);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  } else {
    gdk_rgba_parse(&background, definition.background);
  }
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  ++g_pages_loading;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), deziv::page_url(definition.page).c_str());
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  deziv::register_shell_resources();
  deziv::GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
  deziv::register_page_scheme(context.get());
  show_page(deziv::kDashboardWindow, context.get());
  show_page(deziv::kWidgetWindow, context.get());
  gtk_main();
  return 0;
}
