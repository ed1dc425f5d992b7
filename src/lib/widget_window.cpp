/*
 * Keeps the widget's place across runs and applies visibility decisions to its GTK window.
 * restore_position reads the file, gathers the monitors and moves the window to what place_widget
 * picks. In the other direction each configure event reaches note_position, which stores a new
 * place in unwritten_ and restarts a timer; on_rest or an earlier flush_position then writes it.
 * Places are physical pixels in the file and in the members, and logical ones only in GTK calls.
 */
#include "lib/widget_window.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/app_paths.hpp"
#include "lib/gobject_ptr.hpp"
#include "lib/widget_visibility.hpp"

namespace deziv {
namespace {

std::optional<std::filesystem::path> position_file() {
  auto folder = app_config_dir();
  if (!folder) return std::nullopt;
  return folder.value() / kWidgetPositionFile;
}

std::optional<PixelPoint> read_saved_position() {
  auto file = position_file();
  if (!file) return std::nullopt;
  gchar* contents = nullptr;
  gsize length = 0;
  // A file that is missing or can't be read counts as no saved place, so place_widget goes on to
  // centre the widget.
  if (!g_file_get_contents(file->c_str(), &contents, &length, nullptr)) return std::nullopt;
  GCharPtr owned(contents);
  return parse_widget_position(std::string_view(contents, length));
}

PixelRect physical(const GdkRectangle& logical, int scale) {
  return {logical.x * scale, logical.y * scale, logical.width * scale, logical.height * scale};
}

ScreenLayout screen_layout(GtkWindow* window) {
  ScreenLayout layout;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // The list stays nullopt here, which makes place_widget keep a saved place unchecked.
  if (!display) return layout;
  std::vector<PixelRect> monitors;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // Each monitor is scaled by its own factor: a 1280x720 logical area at factor 2 becomes
    // 2560x1440.
    monitors.push_back(physical(area, gdk_monitor_get_scale_factor(monitor)));
  }
  layout.monitors = std::move(monitors);
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) {
    GdkRectangle area;
    gdk_monitor_get_geometry(primary, &area);
    layout.primary = physical(area, gdk_monitor_get_scale_factor(primary));
  }
  return layout;
}

}  // namespace

WidgetWindow::WidgetWindow(GtkWindow* window) : window_(window) {
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
}

WidgetWindow::~WidgetWindow() { flush_position(); }

int WidgetWindow::scale() const {
  int factor = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return factor > 0 ? factor : 1;
}

void WidgetWindow::restore_position() {
  int factor = scale();
  PixelSize size{kWidgetFallbackWidth, kWidgetFallbackHeight};
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  // The fallback size is already physical, so only a size read from GTK is multiplied.
  if (width > 0 && height > 0) size = {width * factor, height * factor};

  auto place = place_widget(read_saved_position(), size, screen_layout(window_));
  if (!place) return;
  // GTK positions in logical pixels; the file and the rules use physical ones.
  gtk_window_move(window_, place->x / factor, place->y / factor);
}

void WidgetWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
}

void WidgetWindow::apply_visibility(bool wanted) {
  // GTK gives a definite answer, so the nullopt case of widget_change does not arise here.
  switch (widget_change(wanted, gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE)) {
    case WidgetChange::Show:
      gtk_widget_show(GTK_WIDGET(window_));
      break;
    case WidgetChange::Hide:
      gtk_widget_hide(GTK_WIDGET(window_));
      break;
    case WidgetChange::None:
      break;
  }
}

gboolean WidgetWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<WidgetWindow*>(self)->note_position();
  // FALSE lets the event go on to GTK's other handlers.
  return FALSE;
}

gboolean WidgetWindow::on_rest(gpointer self) {
  auto* widget = static_cast<WidgetWindow*>(self);
  // Cleared first, so that flush_position does not cancel the source now running; the return value
  // ends it.
  widget->rest_timer_ = 0;
  widget->flush_position();
  return G_SOURCE_REMOVE;
}

// Cancels the timer, which holds a raw pointer to this object, and empties unwritten_ as it
// writes. A second call, such as the destructor's after one at exit, therefore writes nothing.
void WidgetWindow::flush_position() {
  if (rest_timer_) {
    g_source_remove(rest_timer_);
    rest_timer_ = 0;
  }
  if (auto position = std::exchange(unwritten_, std::nullopt)) write_position(*position);
}

void WidgetWindow::note_position() {
  // Configure events also report size and stacking changes; only a new place
  // is a move.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // A window not yet realized has no GdkWindow and so no place to note.
  if (!gdk_window) return;
  int x = 0, y = 0;
  gdk_window_get_root_origin(gdk_window, &x, &y);
  int factor = scale();
  PixelPoint position{x * factor, y * factor};
  // last_position_ outlives the write, so a later resize in the same place does not cause another
  // one. It starts empty, so the first event counts as a move.
  if (last_position_ == position) return;
  last_position_ = position;
  unwritten_ = position;
  // Each move starts the wait again: moves at 0, 100 and 200 ms give one write at about 700 ms.
  if (rest_timer_) g_source_remove(rest_timer_);
  rest_timer_ = g_timeout_add(static_cast<guint>(kPositionWriteDelay.count()), on_rest, this);
}

void WidgetWindow::write_position(PixelPoint position) {
  auto file = position_file();
  if (!file) return;
  std::error_code ignored;
  // The folder may not exist yet. Errors here and in the write are dropped, as the next start can
  // do without a saved place.
  std::filesystem::create_directories(file->parent_path(), ignored);
  std::string text = format_widget_position(position);
  g_file_set_contents(file->c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace deziv
