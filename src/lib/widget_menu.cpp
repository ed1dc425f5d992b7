#include "lib/widget_menu.hpp"

#include <memory>

#include "lib/main_thread.hpp"

namespace deziv {
namespace {

struct MenuState {
  WidgetMenuActions actions;
};

void on_open(GtkMenuItem*, gpointer state) {
  static_cast<MenuState*>(state)->actions.show_dashboard();
}

void on_quit(GtkMenuItem*, gpointer state) {
  static_cast<MenuState*>(state)->actions.quit();
}

void on_deactivate(GtkMenuShell* menu, gpointer) {
  // The clicked item is activated after the menu deactivates, so the menu
  // may only go once this signal has finished.
  g_object_ref(menu);
  post_to_main([menu] {
    gtk_widget_destroy(GTK_WIDGET(menu));
    g_object_unref(menu);
  });
}

// Without the original press (the page asks over the bridge, after the
// event), a press at the pointer's current place stands in for it.
GdkEvent* synthetic_press(GtkWindow* over) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(over));
  if (!window) return nullptr;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return nullptr;
  double x = 0, y = 0;
  gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.x = x;
  event->button.y = y;
  event->button.button = 3;
  event->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, pointer);
  return event;
}

}  // namespace

Result<void> pop_up_widget_menu(GtkWindow* over, const GdkEvent* trigger,
                                WidgetMenuActions actions) {
  if (!over || !gtk_widget_get_realized(GTK_WIDGET(over))) {
    return fail("the window for the menu is not shown");
  }
  GtkWidget* menu = gtk_menu_new();
  auto* state = new MenuState{std::move(actions)};
  g_object_set_data_full(G_OBJECT(menu), "deziv-menu-state", state,
                         [](gpointer data) { delete static_cast<MenuState*>(data); });

  GtkWidget* open = gtk_menu_item_new_with_label("Open Zelvik Deziv");
  GtkWidget* separator = gtk_separator_menu_item_new();
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit Zelvik Deziv");
  for (GtkWidget* item : {open, separator, quit}) gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  g_signal_connect(open, "activate", G_CALLBACK(on_open), state);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), state);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_deactivate), nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(over), nullptr);
  gtk_widget_show_all(menu);

  GdkEvent* event = nullptr;
  if (trigger && trigger->any.window && trigger->type == GDK_BUTTON_PRESS) {
    event = gdk_event_copy(trigger);
    // The press may be older than the pointer's last grab, and a grab with an
    // older time fails.
    event->button.time = GDK_CURRENT_TIME;
  } else {
    event = synthetic_press(over);
  }
  gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
  if (event) gdk_event_free(event);
  if (!gtk_widget_get_visible(menu)) {
    gtk_widget_destroy(menu);
    return fail("couldn't show the menu: the pointer could not be grabbed");
  }
  return {};
}

}  // namespace deziv
