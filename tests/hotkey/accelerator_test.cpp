#include "commands/accelerator.hpp"

#include <gtest/gtest.h>

namespace deziv {
namespace {

struct ValidCase {
  std::string text;
  Accelerator expected;
  std::string written;  // accelerator_text of the result
};

Accelerator key(std::string keysym, std::string label) {
  Accelerator accelerator;
  accelerator.keysym = std::move(keysym);
  accelerator.key_label = std::move(label);
  return accelerator;
}

Accelerator with(Accelerator accelerator, bool control, bool alt, bool shift, bool super) {
  accelerator.control = control;
  accelerator.alt = alt;
  accelerator.shift = shift;
  accelerator.super = super;
  return accelerator;
}

TEST(ParseAccelerator, ValidTexts) {
  const std::vector<ValidCase> cases{
      {"F4", key("F4", "F4"), "F4"},
      {"f4", key("F4", "F4"), "F4"},
      {"F1", key("F1", "F1"), "F1"},
      {"F24", key("F24", "F24"), "F24"},
      {"D", key("d", "D"), "D"},
      {"d", key("d", "D"), "D"},
      {"7", key("7", "7"), "7"},
      {"CommandOrControl+Shift+D", with(key("d", "D"), true, false, true, false), "Ctrl+Shift+D"},
      {"commandorcontrol+SHIFT+d", with(key("d", "D"), true, false, true, false), "Ctrl+Shift+D"},
      {"CommandOrControl+Alt+Shift+Space", with(key("space", "Space"), true, true, true, false),
       "Ctrl+Alt+Shift+Space"},
      {"Ctrl+F4", with(key("F4", "F4"), true, false, false, false), "Ctrl+F4"},
      {"CONTROL+x", with(key("x", "X"), true, false, false, false), "Ctrl+X"},
      {"Command+A", with(key("a", "A"), true, false, false, false), "Ctrl+A"},
      {"Cmd+A", with(key("a", "A"), true, false, false, false), "Ctrl+A"},
      {"CommandOrCtrl+A", with(key("a", "A"), true, false, false, false), "Ctrl+A"},
      {"CmdOrControl+A", with(key("a", "A"), true, false, false, false), "Ctrl+A"},
      {"CmdOrCtrl+A", with(key("a", "A"), true, false, false, false), "Ctrl+A"},
      {"Option+A", with(key("a", "A"), false, true, false, false), "Alt+A"},
      {"alt+a", with(key("a", "A"), false, true, false, false), "Alt+A"},
      {"Super+A", with(key("a", "A"), false, false, false, true), "Super+A"},
      // Repeating a modifier, or naming it twice under two words, is harmless.
      {"Ctrl+Control+Cmd+A", with(key("a", "A"), true, false, false, false), "Ctrl+A"},
      {"Shift+Enter", with(key("Return", "Enter"), false, false, true, false), "Shift+Enter"},
      {"Return", key("Return", "Enter"), "Enter"},
      {"Tab", key("Tab", "Tab"), "Tab"},
      {"ESCAPE", key("Escape", "Escape"), "Escape"},
      {"Backspace", key("BackSpace", "Backspace"), "Backspace"},
      {"Delete", key("Delete", "Delete"), "Delete"},
      {"Insert", key("Insert", "Insert"), "Insert"},
      {"Pause", key("Pause", "Pause"), "Pause"},
      {"ScrollLock", key("Scroll_Lock", "ScrollLock"), "ScrollLock"},
      {"PrintScreen", key("Print", "PrintScreen"), "PrintScreen"},
      {"Numpad1", key("KP_1", "Numpad1"), "Numpad1"},
      {"Ctrl+NumpadAdd", with(key("KP_Add", "NumpadAdd"), true, false, false, false),
       "Ctrl+NumpadAdd"},
      {"MediaPlayPause", key("XF86AudioPlay", "MediaPlayPause"), "MediaPlayPause"},
      {"Home", key("Home", "Home"), "Home"},
      {"End", key("End", "End"), "End"},
      {"PageUp", key("Prior", "PageUp"), "PageUp"},
      {"pagedown", key("Next", "PageDown"), "PageDown"},
      {"Up", key("Up", "Up"), "Up"},
      {"Down", key("Down", "Down"), "Down"},
      {"Left", key("Left", "Left"), "Left"},
      {"Right", key("Right", "Right"), "Right"},
      {"Ctrl+-", with(key("minus", "-"), true, false, false, false), "Ctrl+-"},
      {"Ctrl+=", with(key("equal", "="), true, false, false, false), "Ctrl+="},
      {"Alt+,", with(key("comma", ","), false, true, false, false), "Alt+,"},
      {"Alt+.", with(key("period", "."), false, true, false, false), "Alt+."},
      {"Alt+/", with(key("slash", "/"), false, true, false, false), "Alt+/"},
      {"Alt+;", with(key("semicolon", ";"), false, true, false, false), "Alt+;"},
      {"Alt+'", with(key("apostrophe", "'"), false, true, false, false), "Alt+'"},
      {"Alt+[", with(key("bracketleft", "["), false, true, false, false), "Alt+["},
      {"Alt+]", with(key("bracketright", "]"), false, true, false, false), "Alt+]"},
      {"Alt+\\", with(key("backslash", "\\"), false, true, false, false), "Alt+\\"},
      {"Alt+`", with(key("grave", "`"), false, true, false, false), "Alt+`"},
      {"Ctrl+Minus", with(key("minus", "-"), true, false, false, false), "Ctrl+-"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << " -> " << parsed.error();
    EXPECT_EQ(parsed.value().keysym, c.expected.keysym) << c.text;
    EXPECT_EQ(parsed.value(), c.expected) << c.text;
    EXPECT_EQ(accelerator_text(parsed.value()), c.written) << c.text;
  }
}

// The desktop portals read triggers in the XDG shortcuts format: the
// modifiers in capitals, the key by its keysym name, which must survive as
// written ("d", not "D", which would be Shift+d to the desktop).
TEST(XdgShortcutTrigger, ModifiersAndKeysymNames) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"F4", "F4"},
      {"CommandOrControl+Shift+D", "CTRL+SHIFT+d"},
      {"Super+Alt+Ctrl+Shift+Space", "CTRL+ALT+SHIFT+LOGO+space"},
      {"Ctrl+PageUp", "CTRL+Prior"},
      {"Alt+Numpad1", "ALT+KP_1"},
      {"MediaPlayPause", "XF86AudioPlay"},
      {"Ctrl+-", "CTRL+minus"},
  };
  for (const auto& [text, trigger] : cases) {
    EXPECT_EQ(xdg_shortcut_trigger(parse_accelerator(text).value()), trigger) << text;
  }
}

struct InvalidCase {
  std::string text;
  std::string error;
};

TEST(ParseAccelerator, InvalidTextsSayWhatIsWrong) {
  const std::vector<InvalidCase> cases{
      {"", "the hotkey is empty"},
      {"Ctrl", R"(no key after the modifiers in "Ctrl"; end it with a key, as in "Ctrl+D")"},
      {"CommandOrControl+Shift",
       R"(no key after the modifiers in "CommandOrControl+Shift"; end it with a key, as in )"
       R"("CommandOrControl+Shift+D")"},
      {"D+E", R"(more than one key: "D" and "E"; a hotkey has exactly one)"},
      {"Ctrl+F4+F5", R"(more than one key: "F4" and "F5"; a hotkey has exactly one)"},
      {"D+Ctrl", R"(the key "D" must come last, after the modifiers)"},
      {"Ctrl+Foo", R"(unknown key "Foo")"},
      {"F25", R"(unknown key "F25")"},
      {"F0", R"(unknown key "F0")"},
      {"F04", R"(unknown key "F04")"},
      {"Ctrl+!", R"(unknown key "!")"},
      {" F4", R"(unknown key " F4")"},
      {"Hyper+D", R"(unknown modifier "Hyper")"},
      {"Ctrl+", R"(no key after the last "+" in "Ctrl+")"},
      {"+", R"(no key after the last "+" in "+")"},
      {"+D", R"(an empty name between two "+" signs in "+D")"},
      {"Ctrl++D", R"(an empty name between two "+" signs in "Ctrl++D")"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.ok()) << '"' << c.text << "\" parsed";
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace deziv
