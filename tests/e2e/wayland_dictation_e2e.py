"""End-to-end dictation on a wlroots compositor: the real program with its
windows on the private X11 desktop and its text output on a headless sway,
whose configuration binds F4 to the program's push-to-talk launch actions as
the README tells users to. F4 comes from a virtual keyboard of the test's
own; the words reach the suite's text window, a native Wayland window.

sway runs as an unprivileged user and cannot reach the test user's session
bus, so the test carries out the bindings sway runs: it follows sway's
binding events and launches what they name in the user's session.
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness-x11"))
sys.path.insert(0, os.path.join(HERE, "..", "harness-wayland"))
import dictation_e2e  # noqa: E402
from sway_session import SwaySession  # noqa: E402
from stand_in import StandInProgram, StandInTestCase  # noqa: E402
from x11_session import require_free_engine_ports, wait_until  # noqa: E402

VIRTUAL_KEY = None
TEXT_WINDOW_APP_ID = "deziv_text_window"
PROGRAM_COMMAND = "exec zelvik-deziv "
BINDINGS = (f"bindsym --no-repeat F4 {PROGRAM_COMMAND}--ptt-press",
            f"bindsym --release F4 {PROGRAM_COMMAND}--ptt-release")


class SwayDictation(dictation_e2e.DictationTest):
    def setUp(self):
        super().setUp()
        self.sway = SwaySession(BINDINGS)
        self.addCleanup(self.sway.close)
        self.launches = []
        events = self.sway.start(["swaymsg", "-s", self.sway.ipc, "-m", "-r", "-t", "subscribe",
                                  '["binding"]'], stdout=subprocess.PIPE)
        threading.Thread(target=self.carry_out_bindings, args=(events.stdout,),
                         daemon=True).start()
        self.keys = self.sway.start([VIRTUAL_KEY], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True)

    def carry_out_bindings(self, stream):
        decoder = json.JSONDecoder()
        pending = ""
        def read():
            try:
                return os.read(stream.fileno(), 4096)
            except (OSError, ValueError):
                return b""  # closed at the end of the test
        for chunk in iter(read, b""):
            pending += chunk.decode()
            while pending.strip():
                try:
                    event, end = decoder.raw_decode(pending.lstrip())
                except ValueError:
                    break
                pending = pending.lstrip()[end:]
                command = event.get("binding", {}).get("command", "")
                if command.startswith(PROGRAM_COMMAND):
                    arguments = command[len(PROGRAM_COMMAND):].split()
                    self.launches.append(arguments)
                    subprocess.run([self.program.binary, *arguments], env=self.session.env(),
                                   timeout=60, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

    def key(self, state):
        self.keys.stdin.write(state + "\n")
        self.keys.stdin.flush()
        self.assertEqual(self.keys.stdout.readline().strip(), "ok")

    def start_program(self, answer="Hello world."):
        self.program = StandInProgram(self.session, dictation_e2e.BINARY, self.pulse)
        self.program.answer(answer)
        driver = self.program.start(WAYLAND_DISPLAY=self.sway.socket)
        self.addCleanup(driver.__exit__, None, None, None)
        driver.wait_for_dashboard_startup()
        self.assertEqual(driver.invoke("stop_listening"), {"ok": None})
        self.driver = driver
        return driver

    def open_target(self):
        self.sway.start([dictation_e2e.TEXT_WINDOW, dictation_e2e.TARGET_TITLE, self.received])
        wait_until(lambda: self.sway.focused_app_id() == TEXT_WINDOW_APP_ID,
                   what="the text window to have the focus")
        wait_until(lambda: self.received_text() == "", what="the text window to start")

    def test_push_to_talk_on_sway_types_and_pastes_into_a_native_window(self):
        driver = self.start_program()
        # sway binds the keys itself and offers programs no global shortcuts.
        self.assertEqual(driver.invoke("hotkey_service"), {"ok": {
            "kind": "none", "trigger": "",
            "line": "Hotkey: none on this desktop — bind a key to `zelvik-deziv --toggle` in the "
                    "desktop's keyboard settings"}})
        self.configure(driver, mode="push_to_talk", output="paste")
        self.arm(driver)
        self.open_target()
        received = ""
        for output, answer in (("paste", "Hello world."),
                               ("type", "Grüße, naïve café — 10 € (ok)?")):
            with self.subTest(output=output):
                self.configure(driver, output=output)
                self.program.answer(answer)
                self.key("press")
                wait_until(lambda: driver.invoke("status")["ok"]["recording"],
                           what="recording")
                self.speak("Hello world")
                self.key("release")
                received += answer
                self.wait_received(received)
        self.assertEqual(self.launches, [["--ptt-press"], ["--ptt-release"]] * 2)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--text-window", required=True)
    parser.add_argument("--virtual-key", required=True)
    parser.add_argument("--pulse-dir", default=os.environ.get("DEZIV_PULSE_DIR"))
    options, rest = parser.parse_known_args()
    dictation_e2e.BINARY = os.path.realpath(options.binary)
    dictation_e2e.TEXT_WINDOW = os.path.realpath(options.text_window)
    VIRTUAL_KEY = os.path.realpath(options.virtual_key)
    StandInTestCase.pulse_dir = options.pulse_dir
    require_free_engine_ports()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
