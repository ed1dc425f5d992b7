#include "lib/portal_keyboard.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "lib/desktop_text_output.hpp"
#include "portal_desktop.hpp"
#include "support/engine_test_support.hpp"
#include "support/scoped_env.hpp"

namespace deziv {
namespace {

using testing::PortalDesktop;

// One key going down or up. The defaulted comparison lets whole sequences be checked at once, so
// order and count matter as well as content.
struct KeyEvent {
  std::uint32_t keysym;
  bool pressed;
  bool operator==(const KeyEvent&) const = default;
};

// GoogleTest finds this operator through the event's namespace and uses it to print mismatches in
// hex.
std::ostream& operator<<(std::ostream& out, const KeyEvent& event) {
  return out << std::hex << "0x" << event.keysym << (event.pressed ? " down" : " up");
}

TEST(KeysymForCharacter, LatinOneAsItselfOthersAsUnicodeKeysyms) {
  // The edge lies between U+00FF and U+0100: up to 0xff a printable character is its own keysym,
  // above it 0x01000000 is added, so U+20AC gives 0x10020ac. Newline and tab are control
  // characters too, but map to the Return and Tab keys.
  const std::vector<std::pair<char32_t, std::optional<std::uint32_t>>> cases{
      {U'a', 0x61},
      {U' ', 0x20},
      {U'~', 0x7e},
      {U'\u00fc', 0xfc},
      {U'\u00a0', 0xa0},
      {U'\u00ff', 0xff},
      {U'\u0100', 0x1000100},
      {U'\u20ac', 0x10020ac},
      {U'\U0001F600', 0x101f600},
      {U'\n', 0xff0d},
      {U'\t', 0xff09},
      // Control characters type nothing.
      {U'\x07', std::nullopt},
      {U'\x7f', std::nullopt},
      {U'\u0085', std::nullopt},
  };
  for (const auto& [character, keysym] : cases) {
    EXPECT_EQ(keysym_for_character(character), keysym)
        << std::hex << static_cast<std::uint32_t>(character);
  }
}

// The token lets whoever reads it type on the desktop without asking: it
// must never be readable by others, even over a file that was.
TEST(RestoreToken, KeptForTheUserAloneAndReadBack) {
  testing::TempDir folder;
  // The "data" folder does not exist yet, so the first save has to create it.
  const std::filesystem::path file = folder.path() / "data" / "token";
  // A missing file reads as an empty token, not as an error.
  EXPECT_EQ(load_restore_token(file), "");
  ASSERT_TRUE(save_restore_token(file, "first").ok());
  EXPECT_EQ(load_restore_token(file), "first");
  // Opens the file to group and others, so that the second save has to narrow the permissions of a
  // file that already exists.
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  ASSERT_TRUE(save_restore_token(file, "second").ok());
  EXPECT_EQ(load_restore_token(file), "second");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The token is the folder's only entry: saving twice leaves no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

struct PortalKeyboardTest : ::testing::Test {
  // What the desktop was asked to type, in order.
  std::vector<KeyEvent> keys() {
    std::vector<KeyEvent> events;
    for (const Json& call : desktop.calls("RemoteDesktop.NotifyKeyboardKeysym")) {
      // The portal sends state 1 for a press and 0 for a release.
      events.push_back({call["keysym"].get<std::uint32_t>(), call["state"].get<int>() == 1});
    }
    return events;
  }

  PortalDesktop desktop;
  // Declared after the desktop because the token's path lies in its folder, and so destroyed
  // before the bus is stopped.
  std::shared_ptr<PortalKeyboardSession> session =
      std::make_shared<PortalKeyboardSession>(desktop.folder() / "token");
};

// Reads typed keys back as text: each character one press and its release.
std::u32string typed_text(const std::vector<KeyEvent>& events) {
  std::u32string text;
  // Steps over pairs, so a key pressed before the previous one is released fails here, as does a
  // last press without a release.
  for (std::size_t i = 0; i < events.size(); i += 2) {
    EXPECT_TRUE(events[i].pressed) << i;
    EXPECT_TRUE(i + 1 < events.size() && events[i + 1] == (KeyEvent{events[i].keysym, false}))
        << "no release right after " << events[i];
    const std::uint32_t keysym = events[i].keysym;
    // Undoes the keysym mapping: 0x10020ac less 0x01000000 is U+20AC again. Tab has no case here,
    // so texts checked this way must not contain one.
    text += keysym == 0xff0d       ? U'\n'
            : keysym >= 0x01000000 ? static_cast<char32_t>(keysym - 0x01000000)
                                   : static_cast<char32_t>(keysym);
  }
  return text;
}

TEST_F(PortalKeyboardTest, TypedTextReachesTheDesktopKeyByKeyWithEveryKeyReleased) {
  const std::string text = "Grüße, naïve café — 10 € (ok)?";
  auto keyboard = open_portal_keyboard(session);
  ASSERT_TRUE(keyboard.ok()) << keyboard.error();
  ASSERT_TRUE(keyboard.value()->enter_text(text, {}).ok());
  EXPECT_EQ(typed_text(keys()), utf8_code_points(text));
}

TEST_F(PortalKeyboardTest, PasteKeysAndKeysStillHeldAreReleased) {
  {
    // The inner scope ends the keyboard before the events are read, since its destruction is what
    // releases Shift and Insert.
    auto keyboard = open_portal_keyboard(session);
    ASSERT_TRUE(keyboard.ok()) << keyboard.error();
    KeyboardSimulator& keys = *keyboard.value();
    ASSERT_TRUE(keys.press(SimulatedKey::Control).ok());
    ASSERT_TRUE(keys.click(SimulatedKey::V).ok());
    ASSERT_TRUE(keys.release(SimulatedKey::Control).ok());
    ASSERT_TRUE(keys.press(SimulatedKey::Shift).ok());
    ASSERT_TRUE(keys.press(SimulatedKey::Insert).ok());
    EXPECT_FALSE(keys.focused_window_class().ok());
  }
  EXPECT_EQ(keys(), (std::vector<KeyEvent>{{0xffe3, true},
                                           {'v', true},
                                           {'v', false},
                                           {0xffe3, false},
                                           {0xffe1, true},
                                           {0xff63, true},
                                           // Left held: released with the keyboard, last first.
                                           {0xff63, false},
                                           {0xffe1, false}}));
}

TEST_F(PortalKeyboardTest, OneSessionServesEveryPhraseUntilTheDesktopEndsIt) {
  // Each phrase opens and drops its own keyboard; only the session outlives the loop, so a single
  // Start proves it was reused.
  for (int phrase = 0; phrase < 3; ++phrase) {
    auto keyboard = open_portal_keyboard(session);
    ASSERT_TRUE(keyboard.ok()) << keyboard.error();
    ASSERT_TRUE(keyboard.value()->enter_text("a", {}).ok());
  }
  EXPECT_EQ(desktop.calls("RemoteDesktop.Start").size(), 1u);
  // In the portal's bit mask 1 is the keyboard alone, with no pointer or touchscreen.
  EXPECT_EQ(desktop.calls("RemoteDesktop.SelectDevices")[0]["options"]["types"], 1);

  desktop.close_sessions();
  auto keyboard = open_portal_keyboard(session);
  ASSERT_TRUE(keyboard.ok()) << keyboard.error();
  ASSERT_TRUE(keyboard.value()->enter_text("b", {}).ok());
  auto starts = desktop.calls("RemoteDesktop.Start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[0]["session"], starts[1]["session"]);
  EXPECT_EQ(keys().back(), (KeyEvent{'b', false}));
}

TEST_F(PortalKeyboardTest, AStopEndsTypingBetweenKeys) {
  auto keyboard = open_portal_keyboard(session);
  ASSERT_TRUE(keyboard.ok()) << keyboard.error();
  std::stop_source stop;
  stop.request_stop();
  // Stopping counts as success, and as the stop comes before the first key, nothing is typed.
  ASSERT_TRUE(keyboard.value()->enter_text("never typed", stop.get_token()).ok());
  EXPECT_TRUE(keys().empty());
}

TEST_F(PortalKeyboardTest, ARefusalFailsTheKeyboardInPlainWordsAndALaterPhraseAsksAgain) {
  for (const char* method :
       {"RemoteDesktop.CreateSession", "RemoteDesktop.SelectDevices", "RemoteDesktop.Start"}) {
    // Response 1 means the user cancelled and 2 that the request ended otherwise; both must give
    // the same words.
    for (unsigned response : {1u, 2u}) {
      desktop.set_response(method, response);
      auto keyboard = open_portal_keyboard(session);
      ASSERT_FALSE(keyboard.ok()) << method << " " << response;
      EXPECT_EQ(keyboard.error(), "the desktop refused keyboard access") << method;
      // Set back to success, or the next method's turn would fail at this earlier step and never
      // reach its own.
      desktop.set_response(method, 0);
    }
  }
  EXPECT_TRUE(keys().empty());
  auto keyboard = open_portal_keyboard(session);
  ASSERT_TRUE(keyboard.ok()) << keyboard.error();
}

TEST(PortalKeyboardWithoutRemoteDesktop, TheKeyboardFailsAtOnceInPlainWords) {
  PortalDesktop desktop(testing::PortalOffers{.global_shortcuts = true, .remote_desktop = false});
  auto session = std::make_shared<PortalKeyboardSession>(std::nullopt);
  auto keyboard = open_portal_keyboard(session);
  ASSERT_FALSE(keyboard.ok());
  EXPECT_EQ(keyboard.error(), "this desktop has no portal for keyboard input");
}

// A Wayland desktop that gives no program a keyboard of its own (no
// virtual keyboard, no X11) types through the portal; without the portal
// there is no way at all, and the text is left on the clipboard.
TEST_F(PortalKeyboardTest, TheProgramsTextOutputTypesThroughThePortalInAWaylandSession) {
  // Names a socket that does not exist, so no virtual keyboard can be had from a compositor; with
  // DISPLAY unset as well, the portal remains.
  testing::ScopedEnv wayland("WAYLAND_DISPLAY", (desktop.folder() / "no-compositor").string());
  testing::ScopedEnv no_x("DISPLAY", std::nullopt);
  DesktopTextOutput output;
  auto keyboard = output.create_keyboard();
  ASSERT_TRUE(keyboard.ok()) << keyboard.error();
  ASSERT_TRUE(keyboard.value()->enter_text("Grüße", {}).ok());
  EXPECT_EQ(typed_text(keys()), U"Grüße");

  // Refused: no other way is tried, and the text stays on the clipboard.
  // The session's end reaches the program as a signal, in the bus's own
  // time; until it has come, the open session still serves.
  desktop.close_sessions();
  desktop.set_response("RemoteDesktop.Start", 2);
  // Naming an X display now makes the refusal meaningful: a fallback to X11 would have something
  // to try.
  testing::ScopedEnv x_display("DISPLAY", ":0");
  std::string refusal;
  // A try that still gets the open session yields a keyboard that is dropped without typing, and
  // the wait goes on.
  ASSERT_TRUE(testing::wait_until([&] {
    auto refused = output.create_keyboard();
    if (refused.ok()) return false;
    refusal = refused.error();
    return true;
  })) << "the closed session went on serving";
  EXPECT_EQ(refusal, kNoWayToSendKeys);
}

TEST(PortalKeyboardWithoutRemoteDesktop, TheProgramsTextOutputHasNoWayToSendKeys) {
  PortalDesktop desktop(testing::PortalOffers{.global_shortcuts = true, .remote_desktop = false});
  testing::ScopedEnv wayland("WAYLAND_DISPLAY", (desktop.folder() / "no-compositor").string());
  testing::ScopedEnv no_x("DISPLAY", std::nullopt);
  DesktopTextOutput output;
  auto keyboard = output.create_keyboard();
  ASSERT_FALSE(keyboard.ok());
  // The caller gets the general message here, not the portal's own words about the absent
  // interface.
  EXPECT_EQ(keyboard.error(), kNoWayToSendKeys);
}

}  // namespace
}  // namespace deziv
