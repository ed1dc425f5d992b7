/*
 * Follows the tray's title as events arrive. Each event is fed to follow_tray_event, which updates
 * a TrayState and returns whether anything shown has changed; tray_title then words that state. A
 * fresh state is used per case, so the defaults, Off and F4, are part of what is checked.
 */
#include "lib/tray_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace deziv {
namespace {

TEST(TrayState, TheTitleSaysTheStateInTheWidgetsWordsAndTheHotkey) {
  struct Case {
    Json status;
    Json hotkey;  // null: no hotkey event yet
    std::string title;
  };
  const Json f4{{"accelerator", "F4"}, {"keys", "F4"}, {"error", nullptr}};
  // The rows also fix which flag wins. Recording with armed reads Recording, recording with busy
  // reads Transcribing, and armed alone still reads Ready. A hotkey error takes the place of the
  // keys in the title.
  const std::vector<Case> cases{
      {Json::object(), nullptr, "Zelvik Deziv — Off · F4"},
      {{{"engineRunning", true}}, f4, "Zelvik Deziv — Ready · F4"},
      {{{"engineRunning", true}, {"armed", true}},
       {{"accelerator", "CommandOrControl+Alt+D"}, {"keys", "Ctrl+Alt+D"}, {"error", nullptr}},
       "Zelvik Deziv — Ready · Ctrl+Alt+D"},
      {{{"engineRunning", true}, {"armed", true}, {"recording", true}},
       f4,
       "Zelvik Deziv — Recording · F4"},
      {{{"engineRunning", true}, {"recording", true}, {"busy", true}},
       f4,
       "Zelvik Deziv — Transcribing · F4"},
      // Flags without a running engine say nothing, as on the widget.
      {{{"armed", true}, {"recording", true}}, f4, "Zelvik Deziv — Off · F4"},
      {{{"engineRunning", true}},
       {{"accelerator", "F4"}, {"keys", "F4"}, {"error", "Couldn't register hotkey: taken"}},
       "Zelvik Deziv — Ready · Hotkey taken"},
  };
  for (const auto& c : cases) {
    TrayState state;
    follow_tray_event(state, "voice://status", c.status);
    // Skipped for a null hotkey, so the first row shows the keys a new state starts with.
    if (!c.hotkey.is_null()) follow_tray_event(state, "voice://hotkey", c.hotkey);
    EXPECT_EQ(tray_title(state), c.title) << c.status << " " << c.hotkey;
  }
}

TEST(TrayState, OnlyAChangeOfWhatItShowsCounts) {
  TrayState state;
  const Json recording{{"engineRunning", true}, {"recording", true}, {"modelId", "small.en"}};
  EXPECT_TRUE(follow_tray_event(state, "voice://status", recording));
  EXPECT_TRUE(state.status.recording);
  EXPECT_FALSE(follow_tray_event(state, "voice://status", recording));
  // Other events and malformed payloads leave it as it is.
  for (const auto& [event, payload] : std::vector<std::pair<std::string, Json>>{
           {"voice://level", 0.5},
           {"voice://log", "Hotkey set"},
           {"voice://status", "recording"},
           {"voice://hotkey", {{"keys", 4}, {"error", nullptr}}},
           {"voice://hotkey", {{"keys", "F9"}}},
       }) {
    EXPECT_FALSE(follow_tray_event(state, event, payload)) << event << " " << payload;
  }
  EXPECT_TRUE(state.status.recording);
  // Still the starting value: the F9 payload has no "error" member, so it is dropped whole and its
  // valid keys are not taken.
  EXPECT_EQ(state.hotkey_keys, "F4");
}

}  // namespace
}  // namespace deziv
