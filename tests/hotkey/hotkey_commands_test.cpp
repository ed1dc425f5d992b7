#include "commands/hotkey_commands.hpp"

#include <gtest/gtest.h>

#include "fake_global_hotkeys.hpp"
#include "support/fake_app_handle.hpp"

namespace deziv {
namespace {

using Calls = std::vector<std::string>;

struct SetHotkeyTest : ::testing::Test {
  SetHotkeyTest() {
    surface = std::make_unique<CommandSurface>(std::make_shared<WorkerPool>(1));
    add_hotkey_commands(*surface, hotkeys, events);
  }

  CommandResult set_hotkey(const std::string& accelerator) {
    return surface->call("set_hotkey", Json{{"accelerator", accelerator}}.dump());
  }

  std::shared_ptr<testing::FakeGlobalHotkeys> hotkeys =
      std::make_shared<testing::FakeGlobalHotkeys>();
  std::shared_ptr<testing::FakeAppHandle> events = std::make_shared<testing::FakeAppHandle>();
  std::unique_ptr<CommandSurface> surface;
};

TEST_F(SetHotkeyTest, ReleasesTheOldHotkeyThenRegistersTheNewOne) {
  register_default_hotkey(*hotkeys);
  EXPECT_EQ(hotkeys->registered(), "F4");

  auto result = set_hotkey("CommandOrControl+Shift+D");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), nullptr);
  // The same combination again is released and registered anew.
  auto again = set_hotkey("ctrl+shift+d");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(hotkeys->calls(), (Calls{"register F4", "unregister_all", "register Ctrl+Shift+D",
                                     "unregister_all", "register Ctrl+Shift+D"}));
  EXPECT_EQ(hotkeys->registered(), "Ctrl+Shift+D");
}

TEST_F(SetHotkeyTest, AnInvalidTextLeavesNoHotkey) {
  ASSERT_TRUE(set_hotkey("F4").ok());
  hotkeys->clear_calls();

  for (const std::string text : {"", "Ctrl+Shift", "Ctrl+Foo"}) {
    auto result = set_hotkey(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), "Invalid hotkey: " + parse_accelerator(text).error());
  }
  // Every attempt released the old hotkey first and registered nothing.
  EXPECT_EQ(hotkeys->calls(), (Calls{"unregister_all", "unregister_all", "unregister_all"}));
  EXPECT_EQ(hotkeys->registered(), std::nullopt);
}

TEST_F(SetHotkeyTest, ARefusedRegistrationLeavesNoHotkey) {
  ASSERT_TRUE(set_hotkey("F4").ok());
  hotkeys->refuse_with("another application has already taken F5");

  auto result = set_hotkey("F5");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Couldn't register hotkey: another application has already taken F5");
  EXPECT_EQ(hotkeys->registered(), std::nullopt);
}

// Each outcome goes to every page, and the last one stays for a page that
// loads after it: a refusal at start-up, a text that does not parse (shown as
// written), and a hotkey taken.
TEST_F(SetHotkeyTest, EveryOutcomeIsSentAndTheLastIsKept) {
  const Json none{{"accelerator", nullptr}, {"keys", nullptr}, {"error", nullptr}};
  EXPECT_EQ(surface->call("hotkey_status").value(), none);

  ASSERT_TRUE(set_hotkey("CommandOrControl+Alt+D").ok());
  const Json taken{
      {"accelerator", "CommandOrControl+Alt+D"}, {"keys", "Ctrl+Alt+D"}, {"error", nullptr}};
  EXPECT_EQ(surface->call("hotkey_status").value(), taken);

  ASSERT_FALSE(set_hotkey("Ctrl+Foo").ok());
  hotkeys->refuse_with("F4 is already taken by another application");
  ASSERT_FALSE(set_hotkey("F4").ok());
  const Json refused{
      {"accelerator", "F4"},
      {"keys", "F4"},
      {"error", "Couldn't register hotkey: F4 is already taken by another application"}};
  EXPECT_EQ(surface->call("hotkey_status").value(), refused);

  const auto sent = events->payloads("voice://hotkey");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], taken);
  EXPECT_EQ(sent[1]["keys"], "Ctrl+Foo");
  EXPECT_EQ(sent[1]["error"], "Invalid hotkey: " + parse_accelerator("Ctrl+Foo").error());
  EXPECT_EQ(sent[2], refused);
}

TEST_F(SetHotkeyTest, TheArgumentIsRequiredAndMustBeText) {
  auto missing = surface->call("set_hotkey", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command set_hotkey missing required key accelerator");
  auto number = surface->call("set_hotkey", R"({"accelerator":4})");
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error(),
            "invalid args `accelerator` for command `set_hotkey`: invalid type: integer `4`, "
            "expected a string");
  EXPECT_TRUE(hotkeys->calls().empty());
}

}  // namespace
}  // namespace deziv
