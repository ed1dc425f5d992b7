// Transcript clean-up and delivery over a fake clipboard and keyboard.

#include "audio/text_delivery.hpp"

#include <gtest/gtest.h>

#include "audio/paste_keys.hpp"
#include "audio/transcript_cleanup.hpp"
#include "fake_text_output.hpp"
#include "support/fake_app_handle.hpp"

namespace deziv {
namespace {

using testing::FakeAppHandle;
using testing::FakeTextOutput;
using Actions = std::vector<std::string>;

// Brackets are matched by nesting, so the inner "]" of "[laughs [softly]]" does not end the tag. A
// stray "]" is dropped, and a "[" that never closes takes the rest of the text with it. White
// space is collapsed across a removed tag: "Hello [..] there" keeps one space, not two.
TEST(CleanTranscript, WithCleanupDropsBracketedTagsAndCollapsesWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {
           Case{"  Hello   world. ", "Hello world."},
           Case{"Hello [laughs [softly]] there", "Hello there"}, Case{"one ] two", "one two"},
           Case{"keep this [unclosed and the rest", "keep this"},
           Case{"text (in parentheses) stays", "text (in parentheses) stays"},
           Case{"[BLANK_AUDIO]", ""}, Case{" \t\r\n\v\f", ""},
           // No-break, ideographic and line-separator spaces count as white space too.
           Case{"\u00A0Gr\u00FC\u00DFe\u3000aus\u2028Wien\u202F", "Gr\u00FC\u00DFe aus Wien"},
           Case{"a\u200Bb", "a\u200Bb"},  // a zero-width space is not white space
       }) {
    EXPECT_EQ(clean_transcript(c.in, true), c.out) << c.in;
  }
}

// Tags and inner runs of spaces stay, but the wider notion of white space still applies at the
// ends: an ideographic space and a line feed alone trim to nothing.
TEST(CleanTranscript, WithoutCleanupOnlyTrimsTheEnds) {
  EXPECT_EQ(clean_transcript("  Hello   world. ", false), "Hello   world.");
  EXPECT_EQ(clean_transcript("[BLANK_AUDIO] ", false), "[BLANK_AUDIO]");
  EXPECT_EQ(clean_transcript("\u3000\n", false), "");
}

TEST(CleanTranscript, ControlCharactersNeverReachTheKeyboardWhateverTheCleanUp) {
  // Escape, backspace and delete would be typed as the keys of those names;
  // with clean-up off only a line feed and a tab stay.
  using namespace std::string_literals;
  // The input is a std::string because one case has a NUL inside, which a plain character pointer
  // would cut short. Cleaned and trimmed are the results with clean-up on and off. They differ for
  // controls that are also white space: "a\vb\fc" turns into "a b c" with clean-up, but loses both
  // characters without it.
  struct Case {
    std::string in;
    const char* cleaned;
    const char* trimmed;
  };
  for (Case c : {
           Case{"Hi\x1b\x08 there\x7f.", "Hi there.", "Hi there."},
           Case{"\x1bHello\x07", "Hello", "Hello"},
           Case{"one \x1b two", "one two", "one  two"},
           Case{"line\r\nnext\tcell", "line next cell", "line\nnext\tcell"},
           Case{"a\vb\fc", "a b c", "abc"},
           // C1 controls, NEL among them (which is white space too).
           Case{"x\u0085y\u009bz", "x yz", "xyz"},
           Case{"\x01\x02\x03", "", ""},
           Case{"Gr\u00FC\u00DFe\x00!"s, "Gr\u00FC\u00DFe!", "Gr\u00FC\u00DFe!"},
       }) {
    EXPECT_EQ(clean_transcript(c.in, true), c.cleaned) << c.in;
    EXPECT_EQ(clean_transcript(c.in, false), c.trimmed) << c.in;
  }
}

// Typing must leave the clipboard as it was, which is why its case expects the fake's initial text
// there. Pasting puts the text on the clipboard before any key is pressed, since the focused
// window reads it as soon as the keys arrive.
TEST(DeliverText, EachOutputModeDoesItsStepsInOrder) {
  struct Case {
    OutputMode mode;
    Actions actions;
    std::string clipboard;
  };
  for (const Case& c : {
           Case{OutputMode::Paste,
                {"clipboard Hi.", "press Control", "click v", "release Control"},
                "Hi."},
           Case{OutputMode::Type, {"type Hi."}, "what was there before"},
           Case{OutputMode::Clipboard, {"clipboard Hi."}, "Hi."},
       }) {
    FakeTextOutput output;
    ASSERT_TRUE(deliver_text(output, "Hi.", c.mode).ok());
    EXPECT_EQ(output.actions(), c.actions);
    EXPECT_EQ(output.clipboard(), c.clipboard);
  }
}

// Modifiers are released in the reverse order of their pressing. For xterm the text also goes to
// the primary selection before the keys, because that is where its Shift+Insert reads from. A
// window with an empty class gets Control+V.
TEST(DeliverText, PasteUsesThePasteKeysOfTheFocusedApplication) {
  const Actions control_v{"clipboard Hi.", "press Control", "click v", "release Control"};
  struct Case {
    WindowClass focused;
    Actions actions;
  };
  for (const Case& c : {
           Case{{"sakura", "Sakura"},
                {"clipboard Hi.", "press Control", "press Shift", "click v", "release Shift",
                 "release Control"}},
           Case{{"xterm", "XTerm"},
                {"clipboard Hi.", "primary Hi.", "press Shift", "click Insert", "release Shift"}},
           Case{{"deziv_text_window", "Deziv_text_window"}, control_v},
           Case{{"", ""}, control_v},
       }) {
    FakeTextOutput output;
    output.focused = c.focused;
    ASSERT_TRUE(deliver_text(output, "Hi.", OutputMode::Paste).ok());
    EXPECT_EQ(output.actions(), c.actions) << c.focused.name;
  }
}

// Each case breaks one step, and the recorded actions show how far delivery got. A failed click
// must still release the Shift it holds, or the key would stay down for the user; the outcome of
// that release is discarded so that the click's error is the one reported. A failed press holds
// nothing and so releases nothing. The keyboard is made before the primary selection is set, which
// is why "no X" leaves only the clipboard written.
TEST(DeliverText, FailuresNameTheStepAndPressNoFurtherKey) {
  struct Case {
    OutputMode mode;
    FakeTextOutput::Failures failures;
    std::string error;
    Actions actions;
  };
  for (const Case& c : {
           Case{OutputMode::Paste,
                {.open_clipboard = "no display"},
                "clipboard unavailable: no display",
                {}},
           Case{OutputMode::Clipboard,
                {.set_text = "refused"},
                "couldn't set clipboard: refused",
                {}},
           Case{OutputMode::Paste,
                {.create_keyboard = "no X"},
                "input backend: no X",
                {"clipboard Hi."}},
           Case{OutputMode::Type, {.create_keyboard = "no X"}, "input backend: no X", {}},
           Case{OutputMode::Paste,
                {.click = "bad key"},
                "couldn't paste: bad key",
                {"clipboard Hi.", "primary Hi.", "press Shift", "release Shift (discarded)"}},
           Case{OutputMode::Paste,
                {.press = "bad key"},
                "couldn't paste: bad key",
                {"clipboard Hi.", "primary Hi."}},
           Case{OutputMode::Type, {.enter_text = "lost"}, "couldn't type text: lost", {}},
           Case{OutputMode::Paste,
                {.set_primary_text = "taken"},
                "couldn't set the primary selection: taken",
                {"clipboard Hi."}},
       }) {
    FakeTextOutput output;
    // An xterm takes the longest paste path, with the primary selection included, so every step
    // that can fail is reached.
    output.focused = {"xterm", "XTerm"};
    output.failures = c.failures;
    auto delivered = deliver_text(output, "Hi.", c.mode);
    ASSERT_FALSE(delivered.ok()) << c.error;
    EXPECT_EQ(delivered.error(), c.error);
    EXPECT_EQ(output.actions(), c.actions) << c.error;
  }
}

// Failing to learn the window's class is not a failed delivery: the paste goes on as for an
// unknown window and still reports success.
TEST(DeliverText, AWindowWhoseClassCannotBeReadGetsControlV) {
  FakeTextOutput output;
  output.failures.focused_window_class = "no window has the focus";
  ASSERT_TRUE(deliver_text(output, "Hi.", OutputMode::Paste).ok());
  EXPECT_EQ(output.actions(),
            (Actions{"clipboard Hi.", "press Control", "click v", "release Control"}));
}

TEST(DeliverText, ADesktopThatTakesNoKeysGetsTheTextOnTheClipboardAndSaysSo) {
  // Paste mode has already filled the clipboard when the keyboard fails, while Type mode has to
  // turn to it afterwards. In both the text is written exactly once.
  for (OutputMode mode : {OutputMode::Paste, OutputMode::Type}) {
    FakeTextOutput output;
    // This particular reason is what selects the fallback; the last case below shows a different
    // reason ending in an error.
    output.failures.create_keyboard = kNoWayToSendKeys;
    FakeAppHandle app;
    Config settings;
    settings.output = mode;
    finish_transcript(app, output, "Hi.", settings);
    EXPECT_EQ(output.clipboard(), "Hi.");
    EXPECT_EQ(output.actions(), (Actions{"clipboard Hi."}));
    EXPECT_EQ(app.payloads("voice://log"),
              std::vector<Json>{Json("This desktop lets no program type into other windows; "
                                     "the text is on the clipboard.")});
  }
  // Any other failure to make a keyboard is a failure.
  FakeTextOutput output;
  output.failures.create_keyboard = "couldn't connect to the X display";
  auto typed = deliver_text(output, "Hi.", OutputMode::Type);
  ASSERT_FALSE(typed.ok());
  EXPECT_EQ(typed.error(), "input backend: couldn't connect to the X display");
}

// Two transcripts go through the same output and app: both are typed, yet the log holds a single
// line. Repeating the notice for every phrase would flood the log on a desktop where this is the
// permanent state.
TEST(DeliverText, WhereTheClipboardCannotBeSetPasteModeTypesAndSaysSoOnce) {
  FakeTextOutput output;
  output.failures.open_clipboard = kNoWayToSetClipboard;
  FakeAppHandle app;
  Config settings;
  settings.output = OutputMode::Paste;
  finish_transcript(app, output, "Hi.", settings);
  finish_transcript(app, output, "Again.", settings);
  EXPECT_EQ(output.actions(), (Actions{"type Hi.", "type Again."}));
  EXPECT_EQ(app.payloads("voice://log"), std::vector<Json>{Json(kTypedInstead)});

  // Another reason the clipboard cannot be opened is still a failure, and
  // no key is pressed.
  FakeTextOutput broken;
  broken.failures.open_clipboard = "no display";
  auto pasted = deliver_text(broken, "Hi.", OutputMode::Paste);
  ASSERT_FALSE(pasted.ok());
  EXPECT_EQ(pasted.error(), "clipboard unavailable: no display");
  EXPECT_TRUE(broken.actions().empty());
}

TEST(DeliverText, APasteCanPutTheEarlierClipboardTextBack) {
  const Actions paste{"clipboard Hi.", "press Control", "click v", "release Control"};
  // Restoring adds one more clipboard write after the last key is released; done any earlier, the
  // window could paste the old text instead.
  Actions restored = paste;
  restored.push_back("clipboard what was there before");
  // The clipboard field is the content at the end. It tells apart two cases with the same actions:
  // after "keep" it holds the transcript, after "copied meanwhile" the other application's text,
  // since that copy is not one of the delivery's own actions.
  struct Case {
    const char* name;
    ClipboardAfterPaste after_paste;
    std::string read_failure;
    bool copied_elsewhere;  // another application copies right after the paste
    Actions actions;
    const char* clipboard;
  };
  for (const Case& c : {
           Case{"restore", ClipboardAfterPaste::Restore, "", false, restored,
                "what was there before"},
           Case{"keep", ClipboardAfterPaste::Keep, "", false, paste, "Hi."},
           // What the user copied meanwhile is theirs and stays.
           Case{"copied meanwhile", ClipboardAfterPaste::Restore, "", true, paste, "copied"},
           Case{"unreadable", ClipboardAfterPaste::Restore, kCannotReadClipboard, false, paste,
                "Hi."},
       }) {
    FakeTextOutput output;
    // An empty string leaves reading intact. When the earlier text cannot be read there is nothing
    // to put back, so the transcript stays on the clipboard and the paste still succeeds.
    output.failures.read_text = c.read_failure;
    if (c.copied_elsewhere) {
      // Runs right after the last key of the paste, so the foreign copy lands between the paste
      // and the moment the old text would be put back. The delivery has to notice that the
      // clipboard no longer holds its own text.
      output.after_action = [&output](const std::string& action) {
        if (action == "release Control") output.copy_elsewhere("copied");
      };
    }
    ASSERT_TRUE(deliver_text(output, "Hi.", OutputMode::Paste, {}, c.after_paste).ok()) << c.name;
    EXPECT_EQ(output.actions(), c.actions) << c.name;
    EXPECT_EQ(output.clipboard(), c.clipboard) << c.name;
  }

  // The setting reaches the delivery of a transcript.
  FakeTextOutput output;
  FakeAppHandle app;
  // The output mode is left at its default, which the expected key presses show to be pasting.
  Config settings;
  settings.restore_clipboard = true;
  finish_transcript(app, output, "Hi.", settings);
  EXPECT_EQ(output.actions(), restored);
}

// Either of a window's two names is enough for a match, but it has to match as a whole:
// "footnotes" does not count as "foot", nor "xterm-notes" as "xterm". Otherwise an ordinary window
// would get keys it may not treat as a paste.
TEST(PasteKeys, TerminalsGetTheirOwnAndEveryOtherWindowControlV) {
  const PasteKeys control_v{{SimulatedKey::Control}, SimulatedKey::V, false};
  const PasteKeys control_shift_v{
      {SimulatedKey::Control, SimulatedKey::Shift}, SimulatedKey::V, false};
  // The true at the end marks the terminals that paste from the primary selection, so the text has
  // to be set there as well; the other two combinations read the clipboard.
  const PasteKeys shift_insert{{SimulatedKey::Shift}, SimulatedKey::Insert, true};
  struct Case {
    WindowClass window;
    PasteKeys keys;
  };
  for (const Case& c : {
           Case{{"gnome-terminal-server", "Gnome-terminal"}, control_shift_v},
           Case{{"tilix", "Tilix"}, control_shift_v},
           Case{{"xfce4-terminal", "Xfce4-terminal"}, control_shift_v},
           Case{{"mate-terminal", "Mate-terminal"}, control_shift_v},
           Case{{"konsole", "konsole"}, control_shift_v},
           Case{{"Alacritty", "Alacritty"}, control_shift_v},
           Case{{"kitty", "kitty"}, control_shift_v},
           Case{{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, control_shift_v},
           // Wayland windows: the app id, as both names
           Case{{"foot", "foot"}, control_shift_v},
           Case{{"footclient", "footclient"}, control_shift_v},
           Case{{"org.gnome.Terminal", "org.gnome.Terminal"}, control_shift_v},
           Case{{"org.gnome.Console", "org.gnome.Console"}, control_shift_v},
           Case{{"kgx", "kgx"}, control_shift_v},
           Case{{"org.kde.konsole", "org.kde.konsole"}, control_shift_v},
           Case{{"com.mitchellh.ghostty", "com.mitchellh.ghostty"}, control_shift_v},
           Case{{"Alacritty", "Alacritty"}, control_shift_v},
           Case{{"org.gnome.TextEditor", "org.gnome.TextEditor"}, control_v},
           Case{{"footnotes", "footnotes"}, control_v},
           Case{{"xterm", "XTerm"}, shift_insert},
           Case{{"xterm", "UXTerm"}, shift_insert},
           Case{{"urxvt", "URxvt"}, shift_insert},
           Case{{"st-256color", "st-256color"}, shift_insert},
           Case{{"", "St"}, shift_insert},  // by the class name alone
           Case{{"gedit", "Gedit"}, control_v},
           Case{{"xterm-notes", "Xterm-notes"}, control_v},  // whole names only
           Case{{"", ""}, control_v},
       }) {
    EXPECT_EQ(paste_keys_for(c.window), c.keys) << c.window.instance << " " << c.window.name;
  }
}

// The transcript event comes first and does not depend on delivery, so the text can still be shown
// when the output fails. The failure reaches the app as a log line, as finish_transcript has no
// result that the test could read.
TEST(FinishTranscript, AnnouncesTheTextBeforeDeliveringAndLogsAFailedDelivery) {
  FakeAppHandle app;
  FakeTextOutput output;
  output.failures.open_clipboard = "no display";
  Config settings;
  settings.output = OutputMode::Paste;
  finish_transcript(app, output, " Hello [music] world. ", settings);
  auto events = app.events();
  // Has to stop the test if the count is wrong, since both events are indexed below.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "voice://transcript");
  EXPECT_EQ(events[0].payload, Json("Hello world."));
  EXPECT_EQ(events[1].name, "voice://log");
  EXPECT_EQ(events[1].payload, Json("Output failed: clipboard unavailable: no display"));
  EXPECT_TRUE(output.actions().empty());
}

TEST(FinishTranscript, ReplacementsApplyToTheCleanTextBeforeItIsAnnouncedAndDelivered) {
  Config settings;
  settings.output = OutputMode::Clipboard;
  // Clean-up turns the input below into "um zelvik deziv works". The first rule then fixes the
  // name and the second removes "um", and the space that stood after it does not survive at the
  // start of the text.
  settings.replacements = {{"zelvik deziv", "Zelvik Deziv"}, {"um", ""}};
  FakeAppHandle app;
  FakeTextOutput output;
  // The clean-up's single spaces are what the phrase rule matches.
  finish_transcript(app, output, " um  zelvik \n deziv [music] works ", settings);
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, Json("Zelvik Deziv works"));
  EXPECT_EQ(output.clipboard(), "Zelvik Deziv works");

  // A phrase the replacements remove as a whole is neither announced nor
  // delivered, and is no failure.
  FakeAppHandle quiet;
  FakeTextOutput untouched;
  // The rule is written "um" and the phrase "Um", so matching ignores case. The second call shows
  // that a rule may contain punctuation and still match.
  finish_transcript(quiet, untouched, "Um", settings);
  settings.replacements = {{"um.", ""}};
  finish_transcript(quiet, untouched, "Um.", settings);
  // Unlike an answer that was empty from the start, which logs that no speech was found, a phrase
  // emptied by the user's own rules leaves no event at all.
  EXPECT_TRUE(quiet.events().empty());
  EXPECT_TRUE(untouched.actions().empty());
}

// Up to 2000 characters are typed; one more sends the text to the clipboard. The limit applies to
// typing alone, so the same 2001 characters are pasted as usual and nothing is logged.
TEST(FinishTranscript, ATextTooLongToTypeGoesToTheClipboardInsteadWithALogLine) {
  const std::string typable(2000, 'a');
  const std::string too_long(2001, 'a');
  // Each ü takes two bytes in UTF-8, so a limit counted in bytes would wrongly turn this text
  // away.
  std::string accented;  // 2,000 characters in 4,000 bytes
  for (int i = 0; i < 2000; ++i) accented += "\u00FC";
  const std::string too_long_line =
      "The text was too long to type; it is on the clipboard \u2014 paste it with Ctrl+V.";
  // Failures and logs are empty where the delivery should go through quietly. If the clipboard
  // refuses the long text, only the failure is logged; the line saying that the text is on the
  // clipboard would then be untrue.
  struct Case {
    const char* name;
    OutputMode mode;
    std::string text;
    FakeTextOutput::Failures failures;
    Actions actions;
    std::vector<Json> logs;
  };
  for (const Case& c : {
           Case{"2,000 typed", OutputMode::Type, typable, {}, {"type " + typable}, {}},
           Case{"characters, not bytes", OutputMode::Type, accented, {}, {"type " + accented}, {}},
           Case{"2,001 to the clipboard",
                OutputMode::Type,
                too_long,
                {},
                {"clipboard " + too_long},
                {Json(too_long_line)}},
           Case{"clipboard refused",
                OutputMode::Type,
                too_long,
                {.set_text = "refused"},
                {},
                {Json("Output failed: couldn't set clipboard: refused")}},
           Case{"pasted whatever the length",
                OutputMode::Paste,
                too_long,
                {},
                {"clipboard " + too_long, "press Control", "click v", "release Control"},
                {}},
       }) {
    FakeAppHandle app;
    FakeTextOutput output;
    output.failures = c.failures;
    Config settings;
    settings.output = c.mode;
    finish_transcript(app, output, c.text, settings);
    // The whole text is announced in every case, even when the clipboard refuses it, because the
    // announcement does not wait for the delivery.
    EXPECT_EQ(app.payloads("voice://transcript"), std::vector<Json>{Json(c.text)}) << c.name;
    EXPECT_EQ(output.actions(), c.actions) << c.name;
    EXPECT_EQ(app.payloads("voice://log"), c.logs) << c.name;
  }
}

// The test for emptiness comes after the clean-up, so a tag alone counts as no speech when
// clean-up is on. With it off, trimming the ends still empties a lone tab. No transcript is
// announced, and the clipboard keeps what the user had there.
TEST(FinishTranscript, NothingButWhiteSpaceOrATagIsNoSpeech) {
  struct Case {
    const char* answer;
    bool cleanup;
  };
  for (Case c : {Case{"   \n", true}, Case{" [BLANK_AUDIO] ", true}, Case{"\t", false}}) {
    FakeAppHandle app;
    FakeTextOutput output;
    Config settings;
    settings.cleanup = c.cleanup;
    finish_transcript(app, output, c.answer, settings);
    EXPECT_TRUE(app.payloads("voice://transcript").empty()) << c.answer;
    EXPECT_EQ(app.payloads("voice://log"),
              std::vector<Json>{
                  Json("Engine returned no speech (too quiet, or only background noise).")});
    EXPECT_TRUE(output.actions().empty());
  }
}

}  // namespace
}  // namespace deziv
