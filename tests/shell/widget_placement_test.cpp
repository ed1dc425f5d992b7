/*
 * Covers the widget's position from its saved text to the screen. The parser turns text into a
 * point or nullopt, the formatter writes the form the parser reads back, and place_widget decides
 * between the saved point, the centre of the primary monitor and no answer. The parser and the
 * placement run as parameterised suites with one test per case.
 */
#include "lib/widget_placement.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace deziv {
namespace {

struct ParseCase {
  std::string text;
  std::optional<PixelPoint> expected;
};

// Readable test names: the content itself, escaped.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class ParseWidgetPosition : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseWidgetPosition, ReadsOnlyTwoIntegersJoinedByAComma) {
  EXPECT_EQ(parse_widget_position(GetParam().text), GetParam().expected)
      << "content: \"" << GetParam().text << "\"";
}

// Blanks and line ends may surround either number, and one sign may lead it, but a blank inside a
// number fails. The limits of int are exact: 2147483647 parses, 2147483648 gives nullopt and is
// not clamped.
INSTANTIATE_TEST_SUITE_P(
    Contents, ParseWidgetPosition,
    ::testing::Values(ParseCase{"1730,40", PixelPoint{1730, 40}},
                      ParseCase{" 1730 , 40 \n", PixelPoint{1730, 40}},
                      ParseCase{"\t-20,\r\n+15\r\n", PixelPoint{-20, 15}},
                      ParseCase{"2147483647,-2147483648", PixelPoint{INT_MAX, INT_MIN}},
                      ParseCase{"1730;40", std::nullopt}, ParseCase{"1730", std::nullopt},
                      ParseCase{"1730,40,7", std::nullopt}, ParseCase{"", std::nullopt},
                      ParseCase{",40", std::nullopt}, ParseCase{"1730,", std::nullopt},
                      ParseCase{"+,40", std::nullopt}, ParseCase{"-,40", std::nullopt},
                      ParseCase{"+-5,40", std::nullopt}, ParseCase{"17 30,40", std::nullopt},
                      ParseCase{"0x10,40", std::nullopt}, ParseCase{"1730.5,40", std::nullopt},
                      ParseCase{"2147483648,0", std::nullopt},
                      ParseCase{"0,-2147483649", std::nullopt}));

TEST(FormatWidgetPosition, WritesTheBarePair) {
  EXPECT_EQ(format_widget_position({1730, 40}), "1730,40");
  EXPECT_EQ(format_widget_position({-5, 0}), "-5,0");
  EXPECT_EQ(parse_widget_position(format_widget_position({-7, 912})), (PixelPoint{-7, 912}));
}

const PixelRect kFullHd{0, 0, 1920, 1080};
// Centred on the full HD monitor this gives x = (1920 - 164) / 2 = 878 and y = (1080 - 52) / 2 =
// 514, the fallback point in most cases below.
const PixelSize kWidget{164, 52};

struct PlaceCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  std::optional<PixelPoint> saved;
  ScreenLayout screens;
  // nullopt means that no position is given, as when the saved place is off screen and no primary
  // monitor is known.
  std::optional<PixelPoint> expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of PlaceCase.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class PlaceWidget : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceWidget, KeepsAVisiblePlaceElseCentresOnThePrimaryMonitor) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(place_widget(c.saved, kWidget, c.screens), c.expected);
}

// A place is kept if at least one pixel overlaps a monitor: at x = -163 the right edge is -163 +
// 164 = 1, at -164 it is 0 and the widget is centred instead. Centring adds the monitor's origin,
// as in 1920 + (1280 - 164) / 2 = 2478. On a 100 by 40 monitor the plain sum would give x = -32,
// but the result stays at the origin. Near INT_MAX, adding the widget's width would overflow an
// int, and the place must still count as off screen.
INSTANTIATE_TEST_SUITE_P(
    Places, PlaceWidget,
    ::testing::Values(
        PlaceCase{
            "SavedOnScreen", PixelPoint{1730, 40}, {{{kFullHd}}, kFullHd}, PixelPoint{1730, 40}},
        PlaceCase{"NoSavedPlace", std::nullopt, {{{kFullHd}}, kFullHd}, PixelPoint{878, 514}},
        PlaceCase{"UnpluggedMonitor",
                  PixelPoint{2500, 300},
                  {{{kFullHd}}, kFullHd},
                  PixelPoint{878, 514}},
        // One pixel of the widget still lies on the monitor, on each side.
        PlaceCase{
            "OnePixelLeft", PixelPoint{-163, 500}, {{{kFullHd}}, kFullHd}, PixelPoint{-163, 500}},
        PlaceCase{
            "OnePixelRight", PixelPoint{1919, 500}, {{{kFullHd}}, kFullHd}, PixelPoint{1919, 500}},
        PlaceCase{
            "OnePixelAbove", PixelPoint{10, -51}, {{{kFullHd}}, kFullHd}, PixelPoint{10, -51}},
        PlaceCase{
            "OnePixelBelow", PixelPoint{10, 1079}, {{{kFullHd}}, kFullHd}, PixelPoint{10, 1079}},
        // Touching the edge is no overlap.
        PlaceCase{
            "TouchingLeft", PixelPoint{-164, 500}, {{{kFullHd}}, kFullHd}, PixelPoint{878, 514}},
        PlaceCase{
            "TouchingBottom", PixelPoint{10, 1080}, {{{kFullHd}}, kFullHd}, PixelPoint{878, 514}},
        PlaceCase{"SecondMonitor",
                  PixelPoint{2500, 300},
                  {{{kFullHd, PixelRect{1920, 0, 1280, 1024}}}, kFullHd},
                  PixelPoint{2500, 300}},
        PlaceCase{"PrimaryElsewhere",
                  PixelPoint{9000, 9000},
                  {{{kFullHd, PixelRect{1920, 100, 1280, 1024}}}, PixelRect{1920, 100, 1280, 1024}},
                  PixelPoint{1920 + 558, 100 + 486}},
        PlaceCase{"MonitorSmallerThanWidget",
                  std::nullopt,
                  {{{PixelRect{0, 0, 100, 40}}}, PixelRect{0, 0, 100, 40}},
                  PixelPoint{0, 0}},
        PlaceCase{"MonitorsUnknownKeepSaved",
                  PixelPoint{9000, 9000},
                  {std::nullopt, kFullHd},
                  PixelPoint{9000, 9000}},
        PlaceCase{"NoPrimaryLeavesTheWindow",
                  PixelPoint{9000, 9000},
                  {{{kFullHd}}, std::nullopt},
                  std::nullopt},
        PlaceCase{"NearTheIntegerLimit",
                  PixelPoint{INT_MAX, INT_MAX},
                  {{{kFullHd}}, kFullHd},
                  PixelPoint{878, 514}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace deziv
