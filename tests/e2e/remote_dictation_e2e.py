"""End-to-end dictation through a speech server on another machine: the real
program on a private X11 desktop, speech played into the test PulseAudio
microphone, and the suite's stand-in speech server
(tests/support/stand_in_speech_server.py) on a free port of 127.0.0.1 in
place of the remote server, over TLS with a certificate authority it makes
with openssl. No whisper-server runs on this machine for it."""

import argparse
import os
import subprocess
import sys
import json
import shutil
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness-x11"))
from x11_session import (ProgramWindows, engine_processes, free_port,  # noqa: E402
                         require_free_engine_ports, stop_process, wait_until)
from stand_in import StandInProgram, StandInTestCase, add_stand_in_model  # noqa: E402

STAND_IN_SPEECH_SERVER = os.path.join(HERE, "..", "support", "stand_in_speech_server.py")
BINARY = None
TEXT_WINDOW = None
ENGINE = None
TEST_MODEL = None
TARGET_TITLE = "Dictation target"
ANSWER = "Hello from far away."
KEY = "sk-e2e-5d1f0a7c93b2"


class SpeechServer:
    """The stand-in speech server for one test."""

    def __init__(self, *, plain=False, key=None):
        self.folder = tempfile.mkdtemp(prefix="deziv-speech-server-")
        arguments = [sys.executable, STAND_IN_SPEECH_SERVER, self.folder, "--answer", ANSWER]
        if plain:
            arguments.append("--plain")
        if key is not None:
            arguments += ["--key", key]
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.process.stdout.readline())
        self.url = f"{'http' if plain else 'https'}://127.0.0.1:{self.port}"
        self.ca_file = os.path.join(self.folder, "ca.pem")
        self.other_ca_file = os.path.join(self.folder, "other-ca.pem")

    def requests(self):
        try:
            with open(os.path.join(self.folder, "requests.jsonl")) as log:
                return [json.loads(line) for line in log]
        except OSError:
            return []

    def close(self):
        stop_process(self.process)
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class RemoteDictationTest(ProgramWindows, StandInTestCase):
    def setUp(self):
        super().setUp()
        self.received = self.session.path("received.txt")
        # A real Secret Service on the session's bus, its login keyring
        # unlocked with a test password: without it the bus would start one
        # on demand whose first key asks for a keyring password.
        keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            env=self.session.env(), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        keyring.stdin.write(b"test-password")
        keyring.stdin.close()
        self.addCleanup(stop_process, keyring)

    def server(self, **options):
        server = SpeechServer(**options)
        self.addCleanup(server.close)
        return server

    def start_program(self):
        """The program, its local engine (the stand-in) stopped again after
        the dashboard's start-up has switched dictation on with it."""
        add_stand_in_model(self.session, "base.en")
        self.program = StandInProgram(self.session, BINARY, self.pulse)
        # The session's proxy refuses everything; the server is on this machine.
        driver = self.program.start(no_proxy="127.0.0.1,localhost")
        self.addCleanup(driver.__exit__, None, None, None)
        driver.wait_for_dashboard_startup()
        self.assertEqual(driver.invoke("stop_engine"), {"ok": None})
        return driver

    def configure(self, driver, **changes):
        config = driver.invoke("get_config")["ok"]
        config.update(changes)
        return driver.invoke("set_config", {"config": config})

    def use_server(self, driver, server, **changes):
        settings = dict(engineLocation="remote", remoteUrl=server.url, remoteCaFile=server.ca_file,
                        mode="toggle", output="paste", language="en")
        settings.update(changes)
        self.assertEqual(self.configure(driver, **settings), {"ok": None})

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

    def received_text(self):
        try:
            with open(self.received, encoding="utf-8") as text:
                return text.read()
        except OSError:
            return None

    def dictate(self, driver, words):
        self.desktop.run("xdotool", "key", "F4")
        wait_until(lambda: driver.invoke("status")["ok"]["recording"], what="recording")
        self.speech.speak(words)
        self.desktop.run("xdotool", "key", "F4")

    def local_servers(self, driver):
        return engine_processes(driver.program_pid())

    def logs(self, driver):
        return [e["payload"] for e in driver.execute("return window.dezivEventLog;")
                if e["event"] == "voice://log"]


class RemoteDictation(RemoteDictationTest):
    def test_speech_reaches_the_server_over_both_interfaces_with_the_key(self):
        server = self.server(key=KEY)
        driver = self.start_program()
        self.assertEqual(driver.invoke("set_remote_key", {"key": KEY}), {"ok": None})
        self.open_target()
        expected = ""
        for api, path in (("whisper-server", "/inference"),
                          ("openai", "/v1/audio/transcriptions")):
            with self.subTest(api=api):
                self.use_server(driver, server, remoteApi=api, remoteModel="whisper-1")
                self.assertEqual(driver.invoke("start_listening"), {"ok": None})
                self.assertTrue(driver.invoke("status")["ok"]["engineRunning"])
                self.dictate(driver, "Hello world")
                expected += ANSWER
                wait_until(lambda: self.received_text() == expected,
                           what=f"{expected!r} in the text window (now {self.received_text()!r})")
                request = server.requests()[-1]
                self.assertEqual(request["path"], path)
                self.assertEqual(request["authorization"], f"Bearer {KEY}")
                self.assertEqual(request["parts"]["language"], "en")
                self.assertEqual(request["parts"]["file"]["filename"], "audio.wav")
                self.assertEqual(request["parts"]["response_format"],
                                 "json" if api == "openai" else "text")
                self.assertEqual(driver.invoke("stop_listening"), {"ok": None})
        # No recognition server ran on this machine.
        self.assertEqual(self.local_servers(driver), [])

    def test_a_wrong_key_is_refused_with_its_line(self):
        server = self.server(key=KEY)
        driver = self.start_program()
        self.assertEqual(driver.invoke("set_remote_key", {"key": "not-the-key"}), {"ok": None})
        self.use_server(driver, server)
        self.assertEqual(driver.invoke("start_listening"),
                         {"error": "The speech server refused the key."})
        self.assertFalse(driver.invoke("status")["ok"]["armed"])

    def test_a_certificate_of_another_authority_is_refused_then_taken_with_its_own(self):
        server = self.server()
        driver = self.start_program()
        self.use_server(driver, server, remoteCaFile=server.other_ca_file)
        refused = driver.invoke("start_listening")["error"]
        self.assertTrue(refused.startswith("Couldn't reach the speech server at 127.0.0.1: "),
                        refused)
        self.assertIn("certificate", refused)
        self.assertEqual(server.requests(), [])
        self.use_server(driver, server)
        self.assertEqual(driver.invoke("start_listening"), {"ok": None})

    def test_plain_http_is_refused_until_allowed(self):
        server = self.server(plain=True)
        driver = self.start_program()
        refused = self.configure(driver, engineLocation="remote", remoteUrl=server.url)
        self.assertEqual(refused, {"error": "invalid args `config` for command `set_config`: "
                                            f"invalid remoteUrl `{server.url}`: plain http sends "
                                            "speech unencrypted; allow it with remoteAllowHttp"})
        self.use_server(driver, server, remoteCaFile="", remoteAllowHttp=True)
        self.assertEqual(driver.invoke("start_listening"), {"ok": None})
        self.assertEqual(len(server.requests()), 1)


class RealWhisperServer(RemoteDictationTest):
    def test_the_real_whisper_server_on_another_port_takes_the_request(self):
        port = free_port()
        server = subprocess.Popen([ENGINE, "-m", TEST_MODEL, "--host", "127.0.0.1",
                                   "--port", str(port), "-t", "2"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, server)
        driver = self.start_program()
        url = f"http://127.0.0.1:{port}"
        self.assertEqual(self.configure(driver, engineLocation="remote", remoteUrl=url,
                                        remoteAllowHttp=True, remoteApi="whisper-server"),
                         {"ok": None})
        # The server loads its model before it listens; the test model is small.
        wait_until(lambda: driver.invoke("test_remote_engine")["ok"]["ok"], timeout=60,
                   what="whisper-server to answer")
        self.assertEqual(driver.invoke("start_listening"), {"ok": None})
        self.assertTrue(driver.invoke("status")["ok"]["engineRunning"])
        self.assertEqual(self.local_servers(driver), [])


class RemoteKey(RemoteDictationTest):
    def test_the_key_lives_in_the_keyring_and_in_no_file_of_the_user(self):
        server = self.server(key=KEY)
        driver = self.start_program()
        self.assertEqual(driver.invoke("set_remote_key", {"key": KEY}), {"ok": None})
        self.assertEqual(driver.invoke("remote_key_keeping"), {"ok": "keyring"})
        self.assertEqual(driver.invoke("remote_key_present"), {"ok": True})
        self.use_server(driver, server)
        self.assertEqual(driver.invoke("start_listening"), {"ok": None})
        self.open_target()
        self.dictate(driver, "Hello world")
        wait_until(lambda: self.received_text() == ANSWER, what="the text in the window")
        self.assertEqual(server.requests()[-1]["authorization"], f"Bearer {KEY}")
        # The pages' storage reaches the disk a moment after it is written.
        wait_until(lambda: "zelvik-voice-config" in self.session.stored_page_items(),
                   what="the settings in the pages' storage")
        driver.__exit__(None, None, None)

        holders = []
        for folder in ("home", "config", "data", "cache"):
            for root, _, files in os.walk(self.session.path(folder)):
                for name in files:
                    try:
                        with open(os.path.join(root, name), "rb") as file:
                            if KEY.encode() in file.read():
                                holders.append(os.path.join(root, name))
                    except OSError:
                        pass
        self.assertEqual(holders, [])


class RecognitionCard(RemoteDictationTest):
    def test_the_card_sets_the_server_and_tests_the_connection(self):
        server = self.server()
        driver = self.start_program()
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        driver.execute("document.getElementById('settings-button').click();")
        driver.execute("document.querySelector('#recognition-card "
                       "button[data-value=\"remote\"]').click();")
        for selector, value in (("#remote-url", server.url), ("#remote-ca-file", server.ca_file)):
            driver.execute("const field = document.querySelector(arguments[0]);"
                           "field.value = arguments[1];"
                           "field.dispatchEvent(new Event('change'));", selector, value)
        wait_until(lambda: driver.invoke("get_config")["ok"]["remoteCaFile"] == server.ca_file,
                   what="the settings in the program")
        driver.execute("document.getElementById('test-remote-engine').click();")
        result = wait_until(lambda: (lambda text: text if text.startswith("Connected") else None)(
            driver.execute("return document.getElementById('remote-test-result').textContent;")),
            what="the connection test's result")
        self.assertIn(ANSWER, result)
        self.assertEqual(driver.execute(
            "return document.getElementById('loaded-model').textContent;"),
            "Speech goes to 127.0.0.1")
        # Every new control has a name for assistive technology.
        unnamed = driver.execute(
            "return [...document.querySelectorAll('#recognition-card input, "
            "#recognition-card button')].filter((c) => !c.labels?.length && "
            "!c.getAttribute('aria-label') && !c.textContent.trim()).map((c) => c.id);")
        self.assertEqual(unnamed, [])
        driver.switch_to_page("overlay.html")
        wait_until(lambda: driver.execute(
            "return document.getElementById('pill').title;").startswith("Speech goes to 127.0.0.1"),
            what="the widget's tooltip")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--text-window", required=True)
    parser.add_argument("--engine", required=True)
    parser.add_argument("--test-model", required=True)
    parser.add_argument("--pulse-dir", default=os.environ.get("DEZIV_PULSE_DIR"))
    options, rest = parser.parse_known_args()
    BINARY = os.path.realpath(options.binary)
    TEXT_WINDOW = os.path.realpath(options.text_window)
    ENGINE = os.path.realpath(options.engine)
    TEST_MODEL = os.path.realpath(options.test_model)
    StandInTestCase.pulse_dir = options.pulse_dir
    require_free_engine_ports()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
