/*
 * Turns the saved text into a point and picks the start-up place from it. parse_widget_position
 * splits at the first comma and leaves each half to parse_coordinate, so one bad half rejects the
 * whole text. place_widget tests the saved point against the monitors until one overlaps, and
 * otherwise centres the widget. No state is kept between calls.
 */
#include "lib/widget_placement.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace deziv {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// from_chars refuses a leading '+', which the file format allows.
std::optional<int> parse_coordinate(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars takes a '-' itself, so without this check "+-5" would read as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Left-over text fails too: in "1,2,3" the second half is "2,3", where parsing stops at the
  // comma.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool overlaps(PixelPoint at, PixelSize size, const PixelRect& monitor) {
  // 64-bit sums: a saved place near the 32-bit limits must not wrap around.
  auto x = static_cast<std::int64_t>(at.x), y = static_cast<std::int64_t>(at.y);
  auto mx = static_cast<std::int64_t>(monitor.x), my = static_cast<std::int64_t>(monitor.y);
  // A shared edge is no overlap: a widget 192 wide at x -192 ends at 0, and 0 > 0 fails for a
  // monitor at 0.
  return x < mx + monitor.width && x + size.width > mx && y < my + monitor.height &&
         y + size.height > my;
}

}  // namespace

std::optional<PixelPoint> parse_widget_position(std::string_view text) {
  text = trim(text);
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto x = parse_coordinate(text.substr(0, comma));
  auto y = parse_coordinate(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return PixelPoint{*x, *y};
}

std::string format_widget_position(PixelPoint position) {
  return std::to_string(position.x) + "," + std::to_string(position.y);
}

std::optional<PixelPoint> place_widget(std::optional<PixelPoint> saved, PixelSize widget,
                                       const ScreenLayout& screens) {
  if (saved) {
    // An empty list differs from an unknown one: it skips the loop and the saved place is dropped.
    if (!screens.monitors) return saved;
    for (const PixelRect& monitor : *screens.monitors) {
      if (overlaps(*saved, widget, monitor)) return saved;
    }
  }
  if (!screens.primary) return std::nullopt;
  const PixelRect& primary = *screens.primary;
  // On a 1920x1080 primary at 0,0 a 192x52 widget goes to 864,514. One larger than the monitor
  // gets offset 0 instead of a negative one.
  return PixelPoint{primary.x + std::max((primary.width - widget.width) / 2, 0),
                    primary.y + std::max((primary.height - widget.height) / 2, 0)};
}

}  // namespace deziv
