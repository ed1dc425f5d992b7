/*
 * Checks two steps that follow each other: whether the widget should be visible, from three flags,
 * and which change gets the window there from its present state.
 */
#include "lib/widget_visibility.hpp"

#include <gtest/gtest.h>

namespace deziv {
namespace {

TEST(WidgetWantedVisible, FollowsTheDecisionTable) {
  struct Row {
    bool enabled, active, hide_when_idle, visible;
  };
  // All eight combinations. A disabled widget stays hidden even while active; an enabled one is
  // hidden only when it is idle and hide_when_idle is set.
  const Row rows[] = {
      {false, false, false, false}, {false, false, true, false}, {false, true, false, false},
      {false, true, true, false},   {true, true, false, true},   {true, true, true, true},
      {true, false, false, true},   {true, false, true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(widget_wanted_visible(row.enabled, row.active, row.hide_when_idle), row.visible)
        << "enabled=" << row.enabled << " active=" << row.active
        << " hideWhenIdle=" << row.hide_when_idle;
  }
}

TEST(WidgetChange, ChangesOnlyWhatDiffers) {
  // The wanted state comes first, the present one second; swapping them would turn Show into Hide.
  EXPECT_EQ(widget_change(true, false), WidgetChange::Show);
  EXPECT_EQ(widget_change(false, true), WidgetChange::Hide);
  EXPECT_EQ(widget_change(true, true), WidgetChange::None);
  EXPECT_EQ(widget_change(false, false), WidgetChange::None);
  // A window that cannot say whether it is shown is shown when wanted, and
  // otherwise left alone.
  EXPECT_EQ(widget_change(true, std::nullopt), WidgetChange::Show);
  EXPECT_EQ(widget_change(false, std::nullopt), WidgetChange::None);
}

}  // namespace
}  // namespace deziv
