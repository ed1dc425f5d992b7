#pragma once

// The status widget's window side: its place at start-up, the position file
// rewritten once the widget has come to rest after a move, and showing or
// hiding it. Main thread only.

#include <gtk/gtk.h>

#include <chrono>
#include <optional>

#include "lib/widget_placement.hpp"

namespace deziv {

// A drag reports dozens of moves a second; the file (written and synced) is
// written once the widget has not moved for this long.
inline constexpr std::chrono::milliseconds kPositionWriteDelay{500};

class WidgetWindow {
 public:
  // Starts recording the window's moves in the position file.
  explicit WidgetWindow(GtkWindow* window);
  // Writes a position not written yet.
  ~WidgetWindow();
  WidgetWindow(const WidgetWindow&) = delete;
  WidgetWindow& operator=(const WidgetWindow&) = delete;

  // Writes a position not written yet at once (at exit: a move just before
  // Quit is not lost).
  void flush_position();

  // Places the window where the position file says, or centred on the
  // primary monitor when that place is unusable.
  void restore_position();
  void show();
  // Shows or hides the window to match `wanted`.
  void apply_visibility(bool wanted);

 private:
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_rest(gpointer self);
  int scale() const;
  // Notes a new place and (re)starts the wait before it is written.
  void note_position();
  void write_position(PixelPoint position);

  GtkWindow* window_;
  std::optional<PixelPoint> last_position_;
  std::optional<PixelPoint> unwritten_;
  guint rest_timer_ = 0;
};

}  // namespace deziv
