"""End-to-end dictation: the real program on a private X11 desktop, speech
from espeak-ng played into the test PulseAudio microphone, a stand-in
recognition server in place of whisper-server, and a text window of the
suite that has the keyboard focus and receives the words."""

import argparse
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness-x11"))
from x11_session import (SANITIZER_VARIABLES, ProgramWindows, engine_processes,  # noqa: E402
                         process_gone, require_free_engine_ports, stop_process,
                         wait_until)
from stand_in import (PULSE_SCRIPT, StandInProgram, StandInTestCase,  # noqa: E402
                      add_stand_in_model)

BINARY = None
TEXT_WINDOW = None
TARGET_TITLE = "Dictation target"


def file_bytes(path):
    with open(path, "rb") as file:
        return file.read()


class DictationTest(ProgramWindows, StandInTestCase):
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
        self.driver = driver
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
        # The window has the words while the paste keys are still being let
        # go: a hotkey pressed then would come with Ctrl and miss its grab.
        # The delivery is over once the program is no longer busy.
        wait_until(lambda: not self.driver.invoke("status")["ok"]["busy"],
                   what="the delivery to end")

    def engine_requests(self):
        return self.program.engine_requests()

    def speak(self, words):
        return self.speech.speak(words)

    def play(self, name, *sox_effects):
        """Plays a sound made by sox (`sox -n FILE EFFECTS...`) into the microphone."""
        path = os.path.join(self.speech_dir, name + ".wav")
        if not os.path.exists(path):
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path,
                            *sox_effects], check=True)
        subprocess.run(["paplay", "--device=deziv_mic_feed", path],
                       env=dict(os.environ, **self.pulse), check=True, timeout=60)

    def key(self, *args):
        self.desktop.run("xdotool", *args)

    def logs(self, driver):
        return self.events(driver, "voice://log")

    def toggle_around(self, driver, make_sound):
        """F4, make_sound() into the microphone, F4; returns what make_sound returned."""
        self.key("key", "F4")
        wait_until(lambda: driver.invoke("status")["ok"]["recording"], what="recording")
        result = make_sound()
        self.key("key", "F4")
        return result

    def dictate_with_toggle(self, driver, words):
        """F4, the words into the microphone, F4; returns the speech's length."""
        return self.toggle_around(driver, lambda: self.speak(words))

    def events(self, driver, name):
        return [e["payload"] for e in driver.execute("return window.dezivEventLog;")
                if e["event"] == name]

    def statuses(self, driver):
        return self.events(driver, "voice://status")

    def engine_servers(self, driver):
        """The program's running whisper-server processes."""
        return engine_processes(driver.program_pid())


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
        # Unless the user asks for the earlier text back, the words stay there.
        self.assertEqual(self.clipboard(), "Hello world.")

    def test_a_paste_puts_the_earlier_clipboard_text_back_when_asked(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="paste", restoreClipboard=True)
        self.arm(driver)
        self.open_target()
        self.set_clipboard("what was there before")

        self.dictate_with_toggle(driver, "Hello world")
        self.wait_received("Hello world.")
        wait_until(lambda: self.clipboard() == "what was there before",
                   what="the earlier text back on the clipboard")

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

    def test_type_output_types_no_control_keys_and_leaves_the_clipboard_alone(self):
        # Escape, backspace and delete in the answer must not be typed as keys.
        driver = self.start_program(answer="Hi\x1b\x08 there\x7f.")
        self.configure(driver, mode="toggle", output="type")
        self.arm(driver)
        self.open_target()
        self.set_clipboard("what was there before")

        self.dictate_with_toggle(driver, "Hello world")
        self.wait_received("Hi there.")
        self.assertEqual(self.clipboard(), "what was there before")

    def test_clipboard_output_leaves_the_window_and_fills_the_clipboard(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="clipboard")
        self.arm(driver)
        self.open_target()

        self.dictate_with_toggle(driver, "Hello world")
        wait_until(lambda: self.clipboard() == "Hello world.", what="the text on the clipboard")
        self.assertEqual(self.received_text(), "")

    def test_a_clipboard_manager_that_never_finishes_its_copy_holds_up_no_paste(self):
        manager = subprocess.Popen(
            [os.path.join(os.path.dirname(TEXT_WINDOW), "deziv_stalled_clipboard_manager")],
            env=self.session.env(), stdout=subprocess.PIPE, text=True)
        self.addCleanup(manager.stdout.close)
        self.addCleanup(stop_process, manager)
        self.assertEqual(manager.stdout.readline(), "managing\n")
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="paste")
        self.arm(driver)
        self.open_target()

        self.dictate_with_toggle(driver, "Hello world")
        self.wait_received("Hello world.")
        self.program.answer("Again.")
        self.dictate_with_toggle(driver, "Again")
        self.wait_received("Hello world.Again.")
        self.assertEqual([line for line in self.logs(driver) if "clipboard" in line], [])

    def test_a_later_launch_acts_as_the_hotkey_and_the_power_button(self):
        # As a desktop shortcut runs the program where it cannot grab keys.
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="paste")
        self.open_target()

        def launch(flag):
            subprocess.run([self.program.binary, flag], env=self.session.env(), check=True,
                           timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def status():
            return driver.invoke("status")["ok"]

        launch("--start")
        wait_until(lambda: status()["armed"], what="dictation to be switched on")
        launch("--toggle")
        wait_until(lambda: status()["recording"], what="recording")
        self.speak("Hello world")
        launch("--toggle")
        self.wait_received("Hello world.")
        launch("--stop")
        wait_until(lambda: not status()["armed"], what="dictation to be switched off")
        # An action brings no window forward.
        self.assertIsNone(self.dashboard())

    def test_level_events_go_only_to_windows_on_the_screen(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="paste")
        driver.switch_to_page("index.html")
        self.assertFalse(driver.execute("return document.visibilityState === 'visible';"),
                         "the dashboard stays in the tray after starting dictation")
        self.arm(driver)
        self.speak("Hello world")
        # Once the speech has ended, a silent microphone sends one level and
        # no more.
        time.sleep(1.0)
        driver.switch_to_page("overlay.html")
        widget_levels = self.events(driver, "voice://level")
        self.assertGreater(max(widget_levels), 0.1, "the widget's meter followed the speech")
        time.sleep(0.5)
        self.assertEqual(self.events(driver, "voice://level"), widget_levels)

        driver.switch_to_page("index.html")
        self.assertEqual(self.events(driver, "voice://level"), [],
                         "the hidden dashboard was sent no levels")
        self.assertEqual(driver.invoke("show_dashboard"), {"ok": None})
        wait_until(lambda: self.events(driver, "voice://level"),
                   what="the latest level once the dashboard shows")
        self.assertEqual(self.events(driver, "voice://level"), [widget_levels[-1]])

    def set_clipboard(self, text):
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True,
                       env=self.session.env(), check=True, timeout=10)

    def clipboard(self):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                                text=True, env=self.session.env(), timeout=10)
        return result.stdout if result.returncode == 0 else None


# The voice threshold at the default sensitivity, as RMS.
VOICE_THRESHOLD = 0.0144


class Lead(DictationTest):
    def captured_seconds(self, driver):
        """The length of the last phrase, as its "Captured" log line gives it."""
        lines = [line for line in self.logs(driver) if line.startswith("Captured ")]
        return float(lines[-1].split()[1].rstrip("s"))

    def soft_onset_speech(self):
        """1 s of silence, 0.15 s of soft noise below the voice threshold (an
        "f"), the words, 1.5 s of silence; returns the file."""
        path = os.path.join(self.speech_dir, "soft-onset.wav")
        if os.path.exists(path):
            return path
        words = os.path.join(self.speech_dir, "soft-onset-words.wav")
        subprocess.run(["espeak-ng", "-w", words, "Hello world"], check=True)
        parts = []
        for name, effects in (("before", ["trim", "0", "1"]),
                              ("fricative", ["synth", "0.15", "pinknoise", "vol", "-32dB"]),
                              ("after", ["trim", "0", "1.5"])):
            parts.append(os.path.join(self.speech_dir, f"soft-onset-{name}.wav"))
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", parts[-1],
                            *effects], check=True)
        resampled = os.path.join(self.speech_dir, "soft-onset-words-48k.wav")
        subprocess.run(["sox", words, "-r", "48000", "-c", "1", "-b", "16", resampled],
                       check=True)
        subprocess.run(["sox", parts[0], parts[1], resampled, parts[2], path], check=True)
        return path

    def test_phrases_start_before_the_onset_and_before_the_press(self):
        driver = self.start_program()
        self.configure(driver, mode="continuous", output="paste", silenceMs=700)
        self.open_target()
        self.key("key", "F4")
        wait_until(lambda: driver.invoke("status")["ok"]["armed"], what="dictation to arm")

        # Continuous: the phrase opens at the first loud chunk of the words
        # and starts 0.3 s before it, with the soft sound and the quiet
        # before that.
        subprocess.run(["paplay", "--device=deziv_mic_feed", self.soft_onset_speech()],
                       env=dict(os.environ, **self.pulse), check=True, timeout=60)
        self.wait_received("Hello world.")
        [request] = self.engine_requests()
        levels = request["envelope"]
        onset = next(i for i, level in enumerate(levels) if level > VOICE_THRESHOLD)
        self.assertTrue(25 <= onset <= 40, f"the words begin {onset * 10} ms into the phrase")
        self.assertGreater(max(levels[onset - 15:onset]), 0.002, "the soft sound is there")
        self.assertLess(max(levels[:5]), 0.002, "quiet before the soft sound")
        # The logged length has one decimal; a loaded machine adds a little.
        self.assertAlmostEqual(request["seconds"] - self.captured_seconds(driver), 0.3,
                               delta=0.1)

        # Push-to-talk: the phrase starts 0.2 s before the press.
        self.configure(driver, mode="push_to_talk")
        self.key("keydown", "F4")
        wait_until(lambda: driver.invoke("status")["ok"]["recording"], what="recording")
        self.speak("Hello world")
        self.key("keyup", "F4")
        self.wait_received("Hello world.Hello world.")
        request = self.engine_requests()[1]
        self.assertAlmostEqual(request["seconds"] - self.captured_seconds(driver), 0.2,
                               delta=0.1)


class MissingMicrophone(DictationTest):
    def plug(self, action):
        subprocess.run(["bash", PULSE_SCRIPT, action, StandInTestCase.pulse_dir], check=True,
                       timeout=30)
        self.plugged[action.split("-")[1]] = action.startswith("replug")

    def speak_to_the_speakers(self, words):
        path = os.path.join(self.speech_dir, "speakers.wav")
        subprocess.run(["espeak-ng", "-w", path, words], check=True)
        subprocess.run(["paplay", path], env=dict(os.environ, **self.pulse), check=True,
                       timeout=60)

    def test_without_a_microphone_nothing_the_speakers_play_is_recorded_until_one_returns(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="paste", device=None)
        self.arm(driver)
        self.open_target()
        # The other suites expect both microphones back, whatever happens here.
        self.plugged = {}
        self.addCleanup(lambda: [self.plug(f"replug-{which}")
                                 for which, present in self.plugged.items() if not present])

        # With no microphone left, the server's default input is the
        # monitor of an output: what the speakers play.
        self.plug("unplug-headset")
        self.plug("unplug-mic")
        wait_until(lambda: "No microphone available — waiting to reconnect…" in self.logs(driver),
                   what="the microphone to be missed")
        self.toggle_around(driver, lambda: self.speak_to_the_speakers("Hello world"))
        wait_until(lambda: not driver.invoke("status")["ok"]["recording"], what="the end")

        self.plug("replug-mic")
        self.plug("replug-headset")
        wait_until(lambda: "Microphone reconnected: System default." in self.logs(driver),
                   what="the microphone to be back")
        self.dictate_with_toggle(driver, "Hello world")
        self.wait_received("Hello world.")
        # Requests go in turn: the one phrase sent is the one spoken into
        # the microphone.
        self.assertEqual(len(self.engine_requests()), 1)


class NoTextFromSilence(DictationTest):
    def test_silence_and_room_noise_reach_no_engine(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="paste")
        self.arm(driver)
        self.open_target()

        self.toggle_around(driver, lambda: self.play("silence", "trim", "0", "2"))
        wait_until(lambda: self.logs(driver).count("No speech heard.") == 1,
                   what="the silent phrase to be dropped")
        self.toggle_around(driver, lambda: self.play("pink-noise", "synth", "2", "pinknoise",
                                                      "vol", "-60dB"))
        wait_until(lambda: self.logs(driver).count("No speech heard.") == 2,
                   what="the noisy phrase to be dropped")
        self.assertEqual(self.engine_requests(), [])
        self.assertEqual(self.received_text(), "")

    def test_a_silence_phrase_for_a_moment_of_voice_is_dropped_but_clear_speech_is_typed(self):
        driver = self.start_program(answer="Thank you.")
        self.configure(driver, mode="toggle", output="paste")
        self.arm(driver)
        self.open_target()

        # 0.1 s of a loud tone between two half seconds of silence.
        self.toggle_around(driver, lambda: self.play(
            "blip", "synth", "0.1", "sine", "440", "vol", "-12dB", "pad", "0.5", "0.5"))
        wait_until(lambda: "No speech heard." in self.logs(driver),
                   what="the answer to be dropped")
        self.assertEqual(len(self.engine_requests()), 1, "the phrase was sent")
        self.assertEqual(self.events(driver, "voice://transcript"), [])

        self.dictate_with_toggle(driver, "Thank you")
        self.wait_received("Thank you.")
        self.assertEqual(self.logs(driver).count("No speech heard."), 1)


class Terminals(DictationTest):
    def open_terminal(self, command, window_class, output):
        """Starts a terminal running `cat > output`, gives it the focus and
        waits until cat is running."""
        terminal = subprocess.Popen(command, env=self.session.env(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, terminal)
        window = wait_until(lambda: self.desktop.run("xdotool", "search", "--onlyvisible",
                                                     "--class", f"^{window_class}$").split(),
                            what=f"the {window_class} window")[0]
        self.desktop.run("xdotool", "windowactivate", "--sync", window)
        wait_until(lambda: self.desktop.run("xdotool", "getactivewindow").strip() == window,
                   what=f"the {window_class} window to have the focus")
        wait_until(lambda: os.path.exists(output), what="cat to start")

    def test_dictation_pastes_into_terminals_without_control_characters(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle", output="paste")
        self.arm(driver)
        for name, window_class in (("xterm", "XTerm"), ("sakura", "Sakura")):
            with self.subTest(terminal=name):
                output = self.session.path(f"{name}.txt")
                cat = f"cat > '{output}'"
                command = (["xterm", "-e", "sh", "-c", cat] if name == "xterm"
                           else ["sakura", "-x", f"sh -c \"{cat}\""])
                self.open_terminal(command, window_class, output)
                delivered = len(self.events(driver, "voice://transcript"))

                self.dictate_with_toggle(driver, "Hello world")
                wait_until(lambda: len(self.events(driver, "voice://transcript")) > delivered,
                           what="the transcript")
                wait_until(lambda: not driver.invoke("status")["ok"]["busy"],
                           what="the delivery to end")
                # cat gets the line once it is complete.
                self.key("key", "Return")
                wait_until(lambda: file_bytes(output) == b"Hello world.\n",
                           what=f"the words in {name}'s file (now {file_bytes(output)!r})")


class KeyboardLayouts(DictationTest):
    # With characters no layout of the test has on a key of its own, and "@"
    # and "€", which German puts on AltGr.
    SENTENCE = "Grüße, naïve café — 10 € (ok)? hallo@example.de"

    def keymap(self):
        return self.desktop.run("xkbcomp", "-xkb", self.desktop.display, "-")

    def test_paste_and_type_deliver_the_text_exactly_on_every_layout(self):
        driver = self.start_program(answer=self.SENTENCE)
        self.configure(driver, mode="toggle")
        self.arm(driver)
        self.open_target()
        # The desktop serves the whole class; it gets its own layout back.
        self.addCleanup(self.desktop.run, "setxkbmap", "us")
        expected = ""
        for layout in (["de"], ["fr"], ["us", "-variant", "dvorak"], ["us"]):
            self.desktop.run("setxkbmap", *layout)
            before = self.keymap()
            for output in ("paste", "type"):
                with self.subTest(layout=" ".join(layout), output=output):
                    self.configure(driver, output=output)
                    self.dictate_with_toggle(driver, "Hello world")
                    expected += self.SENTENCE
                    self.wait_received(expected)
                    self.assertEqual(self.keymap(), before, "the keymap is as it was")

    def test_caps_lock_changes_neither_the_paste_keys_nor_the_typed_case(self):
        # The text window takes Ctrl+Shift+V for something else and shows a
        # marker then: the paste must press Ctrl+V whatever the lock state.
        driver = self.start_program(answer="Hello World.")
        self.configure(driver, mode="toggle")
        self.arm(driver)
        self.open_target()
        self.key("key", "Caps_Lock")
        self.addCleanup(self.key, "key", "Caps_Lock")
        expected = ""
        for output in ("paste", "type"):
            with self.subTest(output=output):
                self.configure(driver, output=output)
                self.dictate_with_toggle(driver, "Hello world")
                expected += "Hello World."
                self.wait_received(expected)


class LongTyping(DictationTest):
    def test_stop_listening_ends_the_typing_and_the_next_phrase_is_typed(self):
        # Some 24 s of keys, yet short enough to be typed, not put on the clipboard.
        answer = " ".join(["word"] * 380)
        driver = self.start_program(answer=answer)
        self.configure(driver, mode="toggle", output="type")
        self.arm(driver)
        self.open_target()

        self.dictate_with_toggle(driver, "Hello world")
        wait_until(lambda: len(self.received_text() or "") >= 10, what="the typing to begin")
        self.assertEqual(driver.invoke("stop_listening"), {"ok": None})
        wait_until(lambda: not driver.invoke("status")["ok"]["busy"], what="the typing to end")

        # The next phrase is typed as usual, and not in capitals: no Shift
        # was left held.
        self.program.answer("Next one.")
        self.arm(driver)
        self.dictate_with_toggle(driver, "Hello world")
        def with_next_phrase():
            text = self.received_text() or ""
            return text if text.endswith("Next one.") else None
        typed = wait_until(with_next_phrase, what="the next phrase")[:-len("Next one.")]
        self.assertTrue(answer.startswith(typed), typed)
        self.assertLess(len(typed), len(answer) // 2, "the rest of the long text was typed")


class EngineEnd(DictationTest):
    def test_quitting_during_a_continuous_start_ends_the_program_at_once(self):
        driver = self.start_program()
        self.configure(driver, mode="continuous")
        # Servers from now on never answer: the start stays in its readiness
        # wait, which would last half a minute.
        self.program.fail_engine_starts(300)
        self.assertEqual(driver.invoke("stop_engine"), {"ok": None})
        self.key("key", "F4")
        servers = wait_until(lambda: self.engine_servers(driver), what="a server to start")
        program = driver.program_pid()

        os.kill(program, signal.SIGTERM)
        began = time.monotonic()
        wait_until(lambda: process_gone(program), timeout=30, what="the program to end")
        # A sanitizer build checks the whole heap for leaks as it ends; either
        # way the start's readiness wait (half a minute) is not waited out.
        sanitized = any(os.environ.get(name) for name in SANITIZER_VARIABLES)
        self.assertLess(time.monotonic() - began, 10.0 if sanitized else 2.0)
        for server in servers:
            self.assertTrue(process_gone(server), "the server ends with the program")

    def test_a_server_that_ends_is_noticed_at_once_and_the_next_start_brings_it_back(self):
        driver = self.start_program()
        self.configure(driver, mode="toggle")
        self.arm(driver)
        [server] = self.engine_servers(driver)

        stopped = "The speech engine stopped unexpectedly (killed by SIGKILL)"
        os.kill(server, signal.SIGKILL)
        # Nothing at all reached the page before; 10 s is slack for the machine.
        wait_until(lambda: {"modelId": "base.en", "phase": "error", "message": stopped}
                   in self.events(driver, "voice://engine-phase"), timeout=10,
                   what="the engine's error phase")
        wait_until(lambda: any(not s["engineRunning"] for s in self.statuses(driver)),
                   timeout=10, what="a status with the engine stopped")
        # Dictation is off, and switching it on starts a new server.
        wait_until(lambda: not driver.invoke("status")["ok"]["armed"], what="dictation to stop")
        self.arm(driver)
        self.assertTrue(driver.invoke("status")["ok"]["engineRunning"])
        self.assertNotEqual(self.engine_servers(driver), [server])

        # A server that ends while it loads fails the start long before the
        # readiness wait's 30 s.
        self.program.fail_engine_starts(0.5)
        self.assertEqual(driver.invoke("stop_engine"), {"ok": None})
        began = time.monotonic()
        self.assertEqual(driver.invoke("start_engine", {"modelId": "base.en"}),
                         {"error": "The speech engine stopped unexpectedly (exit status 1: "
                                   "error: failed to initialize whisper context)"})
        self.assertLess(time.monotonic() - began, 20)
        self.assertFalse(driver.invoke("status")["ok"]["engineRunning"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--text-window", required=True)
    parser.add_argument("--pulse-dir", default=os.environ.get("DEZIV_PULSE_DIR"))
    options, rest = parser.parse_known_args()
    BINARY = os.path.realpath(options.binary)
    TEXT_WINDOW = os.path.realpath(options.text_window)
    StandInTestCase.pulse_dir = options.pulse_dir
    require_free_engine_ports()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
