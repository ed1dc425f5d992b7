"""End-to-end dictation: the real program on a private X11 desktop, speech
from espeak-ng played into the test PulseAudio microphone, a stand-in
recognition server in place of whisper-server, and a text window of the
suite that has the keyboard focus and receives the words."""

import argparse
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness-x11"))
from x11_session import stop_process, wait_until  # noqa: E402
from stand_in import StandInProgram, StandInTestCase, add_stand_in_model  # noqa: E402

BINARY = None
TEXT_WINDOW = None
TARGET_TITLE = "Dictation target"


class DictationTest(StandInTestCase):
    def setUp(self):
        super().setUp()
        add_stand_in_model(self.session, "base.en")
        self.received = self.session.path("received.txt")

    def start_program(self, answer="Hello world."):
        """The program with the stand-in server, dictation switched off once
        the dashboard has started it on its own."""
        self.program = StandInProgram(self.session, BINARY, self.pulse)
        self.program.answer(answer)
        driver = self.program.start()
        self.addCleanup(driver.__exit__, None, None, None)
        driver.wait_for_dashboard_startup()
        self.assertEqual(driver.invoke("stop_listening"), {"ok": None})
        return driver

    def configure(self, driver, **changes):
        config = driver.invoke("get_config")["ok"]
        config.update(changes)
        self.assertEqual(driver.invoke("set_config", {"config": config}), {"ok": None})

    def arm(self, driver):
        self.assertEqual(driver.invoke("start_listening"), {"ok": None})
        self.assertTrue(driver.invoke("status")["ok"]["armed"])

    # The application that has the focus.
    def open_target(self):
        window = subprocess.Popen([TEXT_WINDOW, TARGET_TITLE, self.received],
                                  env=self.session.env(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, window)
        info = wait_until(lambda: self.desktop.viewable_window(TARGET_TITLE),
                          what="the text window")
        self.desktop.run("xdotool", "windowactivate", "--sync", str(info["id"]))
        wait_until(lambda: self.desktop.run("xdotool", "getactivewindow").strip() ==
                   str(info["id"]), what="the text window to have the focus")
        return info

    def received_text(self):
        try:
            with open(self.received, encoding="utf-8") as text:
                return text.read()
        except OSError:
            return None

    def wait_received(self, expected):
        wait_until(lambda: self.received_text() == expected,
                   what=f"{expected!r} in the text window (now {self.received_text()!r})")

    def engine_requests(self):
        return self.program.engine_requests()

    def speak(self, words):
        return self.speech.speak(words)

    def key(self, *args):
        self.desktop.run("xdotool", *args)

    def dictate_with_toggle(self, driver, words):
        """F4, the words into the microphone, F4; returns the speech's length."""
        self.key("key", "F4")
        wait_until(lambda: driver.invoke("status")["ok"]["recording"], what="recording")
        seconds = self.speak(words)
        self.key("key", "F4")
        return seconds

    def statuses(self, driver):
        return [e["payload"] for e in driver.execute("return window.dezivEventLog;")
                if e["event"] == "voice://status"]


class Dictation(DictationTest):
    def test_toggle_paste_puts_the_words_into_the_focused_window(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="paste", language="en")
        self.arm(driver)
        self.open_target()

        seconds = self.dictate_with_toggle(driver, "Hello world")
        self.wait_received("Hello world.")

        [request] = self.engine_requests()
        self.assertEqual((request["response_format"], request["temperature"],
                          request["language"], request["filename"]),
                         ("text", "0.0", "en", "audio.wav"))
        self.assertTrue(request["riff"])
        self.assertEqual(request["rate"], 16000)
        # The phrase holds the speech and the moments around the key presses;
        # paplay returns once the sound server has the last samples, which may
        # reach the microphone a few milliseconds after the second press.
        self.assertGreaterEqual(request["seconds"], seconds - 0.1)
        wait_until(lambda: not driver.invoke("status")["ok"]["busy"], what="busy to fall")

    def test_push_to_talk_records_while_the_key_is_held(self):
        driver = self.start_program()
        self.configure(driver, mode="push_to_talk", output="paste")
        self.arm(driver)
        self.open_target()

        self.key("keydown", "F4")
        wait_until(lambda: driver.invoke("status")["ok"]["recording"], what="recording")
        self.speak("Hello world")
        self.key("keyup", "F4")
        self.wait_received("Hello world.")
        self.assertFalse(driver.invoke("status")["ok"]["recording"])

    def test_continuous_mode_arms_on_the_hotkey_and_cuts_phrases_at_pauses(self):
        driver = self.start_program(answer=" Hello   world. ")
        self.configure(driver, mode="continuous", output="paste", silenceMs=700)
        self.open_target()

        self.key("key", "F4")
        wait_until(lambda: driver.invoke("status")["ok"]["armed"], what="dictation to arm")
        self.speak("Hello world")
        self.wait_received("Hello world.")
        self.key("key", "F4")
        wait_until(lambda: not driver.invoke("status")["ok"]["armed"], what="dictation to disarm")

    def test_type_output_types_and_leaves_the_clipboard_alone(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="type")
        self.arm(driver)
        self.open_target()
        self.set_clipboard("what was there before")

        self.dictate_with_toggle(driver, "Hello world")
        self.wait_received("Hello world.")
        self.assertEqual(self.clipboard(), "what was there before")

    def test_clipboard_output_leaves_the_window_and_fills_the_clipboard(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="clipboard")
        self.arm(driver)
        self.open_target()

        self.dictate_with_toggle(driver, "Hello world")
        wait_until(lambda: self.clipboard() == "Hello world.", what="the text on the clipboard")
        self.assertEqual(self.received_text(), "")

    def set_clipboard(self, text):
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True,
                       env=self.session.env(), check=True, timeout=10)

    def clipboard(self):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                                text=True, env=self.session.env(), timeout=10)
        return result.stdout if result.returncode == 0 else None


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--text-window", required=True)
    parser.add_argument("--pulse-dir", default=os.environ.get("DEZIV_PULSE_DIR"))
    options, rest = parser.parse_known_args()
    BINARY = os.path.realpath(options.binary)
    TEXT_WINDOW = os.path.realpath(options.text_window)
    StandInTestCase.pulse_dir = options.pulse_dir
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
