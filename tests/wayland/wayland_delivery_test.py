"""Typing, pasting and the clipboard into native Wayland windows on a
headless sway, through the text output the program uses (a small tool,
deziv_deliver_text, that lives as long as the suite, as the program would).

The suite's GTK text window runs on Wayland; foot plays a terminal with
paste keys of its own, its shell reading what arrives raw into a file.
"""

import argparse
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "harness-wayland"))
from sway_session import SwaySession, wait_until  # noqa: E402

TEXT = "Grüße, naïve café — 10 € (ok)?"
TEXT_WINDOW_APP_ID = "deziv_text_window"
# The longest text the program types (kMostCharactersTyped), with more
# different characters than one keymap holds.
LONG_TEXT = ("".join(chr(c) for c in range(0x4E00, 0x4E00 + 300)) + (TEXT + " ") * 60)[:2000]

arguments = None


def read(path):
    try:
        with open(path, "rb") as file:
            return file.read().decode("utf-8", errors="replace")
    except FileNotFoundError:
        return None


class WaylandDelivery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sway = SwaySession()
        try:
            cls.tool = cls.sway.start([arguments.deliver], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=None, text=True)
            # Connected, with its keyboard on the seat before any window opens.
            cls.ask("window")
        except Exception:
            cls.sway.close()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            # Ends with its input, letting its connection go as the program
            # does at exit; a sanitizer's report makes its status fail.
            cls.tool.stdin.close()
            status = cls.tool.wait(timeout=60)
        finally:
            cls.sway.close()
        if status != 0:
            raise AssertionError(f"the delivery tool ended with status {status}")

    @classmethod
    def ask(cls, request):
        cls.tool.stdin.write(request + "\n")
        cls.tool.stdin.flush()
        answer = cls.tool.stdout.readline()
        if not answer:
            raise RuntimeError("the delivery tool ended\n" + cls.sway.log())
        return answer.strip()

    def setUp(self):
        self.windows = []

    def tearDown(self):
        for window in self.windows:
            self.sway.end(window)
        self.set_layout("us")

    def set_layout(self, layout, variant=""):
        # sway gives the seat's layout to every keyboard, the virtual one
        # too, in place of the keymap it brought.
        self.sway.swaymsg("input", "type:keyboard", "xkb_layout", layout)
        self.sway.swaymsg("input", "type:keyboard", "xkb_variant", variant or '""')

    def open_window(self, command, app_id):
        """Starts a client and waits until its window is the activated one
        as the delivery tool sees it (the paste keys depend on it)."""
        self.windows.append(self.sway.start(command))
        wait_until(lambda: self.ask("window") == f"{app_id} {app_id}",
                   what=f"{app_id} to be the activated window")

    def open_text_window(self, name):
        output = os.path.join(self.sway.folder, f"{name}.txt")
        self.open_window([arguments.text_window, name, output], TEXT_WINDOW_APP_ID)
        wait_until(lambda: read(output) == "", what="the text window to start")
        return output

    def assert_receives(self, output, expected, timeout=60):
        try:
            wait_until(lambda: read(output) == expected, timeout=timeout,
                       what=f"{expected!r} in the window")
        except TimeoutError:
            self.fail(f"the window has {read(output)!r}, not {expected!r}")

    def test_the_text_arrives_exactly_in_type_and_paste_mode_on_every_layout(self):
        # Dvorak has no v where a PC keyboard has it.
        for layout, variant in (("de", ""), ("us", ""), ("us", "dvorak")):
            # Paste first: after typing, the keymap typing brought would be
            # in place for the paste keys whatever the layout.
            for mode in ("paste", "type"):
                with self.subTest(layout=layout, variant=variant, mode=mode):
                    self.set_layout(layout, variant)
                    output = self.open_text_window(f"{mode}-{layout}-{variant}")
                    self.assertEqual(self.ask(f"{mode} {TEXT}"), "ok")
                    self.assert_receives(output, TEXT)
                    self.sway.end(self.windows.pop())

    def test_the_longest_text_arrives_whole_and_in_order(self):
        output = self.open_text_window("long")
        self.assertEqual(self.ask(f"type {LONG_TEXT}"), "ok")
        # The window lays its one long line out again for every character,
        # which takes it half a minute under AddressSanitizer.
        self.assert_receives(output, LONG_TEXT, timeout=300)
        # Nothing was left pressed: the next text arrives as it is.
        self.assertEqual(self.ask("type !"), "ok")
        self.assert_receives(output, LONG_TEXT + "!")

    def test_typing_asked_to_stop_ends_between_keys_with_none_held(self):
        output = self.open_text_window("stopped")
        # The longest text takes seconds to type: asked to stop after a
        # fraction of that, typing ends early.
        self.assertEqual(self.ask(f"type-stopped 500 {LONG_TEXT}"), "stopped")
        self.assertEqual(self.ask("type !"), "ok")
        wait_until(lambda: (read(output) or "").endswith("!"), timeout=300,
                   what="the text typed after the stop")
        typed = read(output)[:-1]
        self.assertLess(len(typed), len(LONG_TEXT))
        self.assertTrue(LONG_TEXT.startswith(typed), typed)

    def test_each_window_gets_its_own_paste_keys_as_the_focus_moves(self):
        window_output = self.open_text_window("beside-foot")
        foot_output = os.path.join(self.sway.folder, "foot.txt")
        size = len(TEXT.encode())
        # Raw, so that every byte arrives as it comes, a Ctrl+V as 0x16.
        reader = (f"stty raw -echo; head -c {size} > {foot_output}.part; "
                  f"mv {foot_output}.part {foot_output}")
        self.open_window(["foot", "--app-id=foot", "sh", "-c", reader], "foot")
        # foot's shell must be reading before the text comes.
        wait_until(lambda: os.path.exists(foot_output + ".part"), what="foot's shell to start")
        self.assertEqual(self.ask(f"paste {TEXT}"), "ok")
        self.assert_receives(foot_output, TEXT)

        # Back to the text window, which takes Ctrl+V and shows a
        # Ctrl+Shift+V.
        self.sway.swaymsg(f'[app_id="{TEXT_WINDOW_APP_ID}"]', "focus")
        wait_until(lambda: self.ask("window") == f"{TEXT_WINDOW_APP_ID} {TEXT_WINDOW_APP_ID}",
                   what="the text window to be the activated window again")
        self.assertEqual(self.ask(f"paste {TEXT}"), "ok")
        self.assert_receives(window_output, TEXT)

    def test_the_clipboard_stays_for_other_applications_after_delivery(self):
        output = self.open_text_window("clipboard")
        self.assertEqual(self.ask(f"clipboard {TEXT}"), "ok")
        # Delivery is over; the text window asks for the clipboard only now.
        self.assertEqual(self.ask("control-v"), "ok")
        self.assert_receives(output, TEXT)

    def test_the_clipboard_reads_back_what_was_just_set(self):
        # What a paste puts back is what it read before: a read right after
        # a set must see the new text, not the offer before it.
        self.assertEqual(self.ask("read-back 300"), "ok")

    def test_a_paste_can_put_the_earlier_clipboard_text_back(self):
        output = self.open_text_window("restore")
        self.assertEqual(self.ask("clipboard before"), "ok")
        self.assertEqual(self.ask(f"paste-restoring {TEXT}"), "ok")
        self.assert_receives(output, TEXT)
        # What the clipboard holds now comes with the next paste.
        self.assertEqual(self.ask("control-v"), "ok")
        self.assert_receives(output, TEXT + "before")


def main():
    global arguments
    parser = argparse.ArgumentParser()
    parser.add_argument("--deliver", required=True)
    parser.add_argument("--text-window", required=True)
    arguments, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
