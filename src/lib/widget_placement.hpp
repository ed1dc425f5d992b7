#pragma once

// Where the status widget goes at start-up, and the text of its position file.
// Everything here is in physical pixels and free of any windowing library, so
// the rules can be checked without a display.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deziv {

inline constexpr const char* kWidgetPositionFile = "overlay-pos.txt";
// Used when the window's real size cannot be read.
inline constexpr int kWidgetFallbackWidth = 192;
inline constexpr int kWidgetFallbackHeight = 52;

struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// "{x},{y}" with white space allowed around the text and around each number;
// each number is a signed 32-bit decimal with an optional sign. Anything else
// (no comma, a third part, an empty part, a value out of range) is nullopt.
std::optional<PixelPoint> parse_widget_position(std::string_view text);

// The file content for a position: "1730,40", no spaces, no line end.
std::string format_widget_position(PixelPoint position);

// What the windowing layer could tell about the screens. A nullopt list means
// the monitors could not be asked for; a nullopt primary means there is none.
struct ScreenLayout {
  std::optional<std::vector<PixelRect>> monitors;
  std::optional<PixelRect> primary;
};

// The saved place when it overlaps at least one monitor (or the monitors are
// unknown), else the centre of the primary monitor's full area. nullopt means
// the window stays where it was created.
std::optional<PixelPoint> place_widget(std::optional<PixelPoint> saved, PixelSize widget,
                                       const ScreenLayout& screens);

}  // namespace deziv
