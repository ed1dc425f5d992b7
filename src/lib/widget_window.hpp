#pragma once

// The status widget's window side: its place at start-up, the position file
// rewritten on every move, and showing or hiding it. Main thread only.

#include <gtk/gtk.h>

#include <optional>

#include "lib/widget_placement.hpp"

namespace deziv {

class WidgetWindow {
 public:
  // Starts recording the window's moves in the position file.
  explicit WidgetWindow(GtkWindow* window);
  WidgetWindow(const WidgetWindow&) = delete;
  WidgetWindow& operator=(const WidgetWindow&) = delete;

  // Places the window where the position file says, or centred on the
  // primary monitor when that place is unusable.
  void restore_position();
  void show();
  // Shows or hides the window to match `wanted`.
  void apply_visibility(bool wanted);

 private:
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  int scale() const;
  void save_position();

  GtkWindow* window_;
  std::optional<PixelPoint> last_position_;
};

}  // namespace deziv
