// The application that receives dictated text in the end-to-end tests: a
// window with one text field. Every change of its text is written to the file
// named on the command line, so a test can read what arrived. Like many
// applications, it treats Ctrl+Shift+V as something other than a paste: it
// inserts the marker "[Ctrl+Shift+V]", so a wrong paste key shows.
//
//   deziv_text_window TITLE OUTPUT-FILE

#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

const char* output_file = nullptr;

void save_text(GtkTextBuffer* buffer, gpointer) {
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  const std::string temporary = std::string(output_file) + ".part";
  std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
  g_free(text);
  std::rename(temporary.c_str(), output_file);
}

gboolean on_key_press(GtkWidget* view, GdkEventKey* event, gpointer) {
  const GdkModifierType wanted = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  if ((event->state & wanted) == wanted && gdk_keyval_to_lower(event->keyval) == GDK_KEY_v) {
    gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                                     "[Ctrl+Shift+V]", -1);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    g_printerr("usage: %s TITLE OUTPUT-FILE\n", argv[0]);
    return 2;
  }
  output_file = argv[2];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 300);
  GtkWidget* view = gtk_text_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  g_signal_connect(buffer, "changed", G_CALLBACK(save_text), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  save_text(buffer, nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
