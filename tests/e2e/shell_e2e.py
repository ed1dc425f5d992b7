"""End-to-end tests of the application shell: the real program on a private
X11 desktop, driven through its pages with WebDriver and from outside with
xdotool, signals and second launches."""

import argparse
import http.server
import os
import shutil
import signal
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness-x11"))
from x11_session import (DEFAULT_TIMEOUT, ProgramTestCase, ProgramWindows, UserSession,  # noqa: E402
                         WebDriver, X11Desktop, engine_children, process_exe, process_gone,
                         require_free_engine_ports, stop_process, wait_until)

BINARY = None
ARTIFACTS = None
TEST_MODEL = None

class ShellTest(ProgramWindows, ProgramTestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = X11Desktop().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def setUp(self):
        self.session = UserSession(self.desktop).__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)

    def start_driven(self):
        driver = WebDriver(self.session, BINARY).__enter__()
        self.addCleanup(driver.__exit__, None, None, None)
        return driver

    def close_dashboard_once_it_came_forward(self, driver):
        """A fresh user has no speech model, so the dashboard page brings its
        window forward to finish setup (at once without the engine, else once
        its first-run download has failed). Waits for that and closes it."""
        driver.wait_for_dashboard_startup()
        self.wait_dashboard_shown()
        driver.execute_async("deziv.window.close().then(arguments[0]);")
        self.wait_dashboard_hidden()

    def launch_again(self, *args):
        """A later launch in the same session; returns its exit status."""
        later = subprocess.run([BINARY, *args], env=self.session.env(), capture_output=True,
                               text=True, timeout=DEFAULT_TIMEOUT)
        self.assertEqual(later.stderr.count("error while building"), 0, later.stderr)
        return later.returncode

    def program_count(self, driver):
        return len([pid for pid in os.listdir("/proc") if pid.isdigit()
                    and process_exe(pid) == os.path.realpath(BINARY)])

    def wait_pages_listening(self, driver):
        for page in ("overlay.html", "index.html"):
            driver.switch_to_page(page)
            driver.wait_for_script("return !!window.dezivEventLog;", what=f"{page} to load")

    def events_once_seen(self, driver, page, name):
        """Every event `page` received, once one named `name` is among them."""
        driver.switch_to_page(page)
        return driver.wait_for_script(
            "const log = window.dezivEventLog;"
            "return log.some(e => e.event === arguments[0]) ? log : null;", name,
            what=f"{name} on {page}")

    def main_loop_round_trip(self, driver):
        # An answered command proves that everything queued before it ran.
        self.assertEqual(driver.invoke("get_app_version"), {"ok": "0.3.2"})


class SingleInstance(ShellTest):
    def test_later_launch_shows_the_dashboard_unless_exactly_background(self):
        driver = self.start_driven()
        first = driver.program_pid()
        wait_until(self.widget, what="the status widget")
        self.close_dashboard_once_it_came_forward(driver)

        self.assertEqual(self.launch_again("--background"), 0)
        self.main_loop_round_trip(driver)
        self.assertIsNone(self.dashboard(), "--background must leave the dashboard hidden")

        for args in ([], ["--backgroundx"], ["-background"], ["--background", "x"][1:]):
            with self.subTest(args=args):
                self.assertEqual(self.launch_again(*args), 0)
                shown = self.wait_dashboard_shown()
                wait_until(lambda: int(self.desktop.run("xdotool", "getactivewindow").strip()
                                       or 0) == shown["id"],
                           what="the dashboard to take the focus")
                self.assertEqual(driver.program_pid(), first)
                self.assertEqual(self.program_count(driver), 1)
                driver.execute_async("deziv.window.close().then(arguments[0]);")
                self.wait_dashboard_hidden()


class Windows(ShellTest):
    def icon_sizes(self, window_id):
        """The sizes of the icons a window offers: _NET_WM_ICON holds, one after the
        other, a width, a height and that many pixels."""
        raw = self.desktop.run("xprop", "-id", str(window_id), "-len", "100000000",
                               "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
        values = [int(value) for value in raw.split("=", 1)[1].split(",")]
        sizes, at = [], 0
        while at + 1 < len(values):
            sizes.append((values[at], values[at + 1]))
            at += 2 + values[at] * values[at + 1]
        return sorted(sizes)

    def test_closing_the_dashboard_hides_it_and_the_program_stays(self):
        driver = self.start_driven()
        self.close_dashboard_once_it_came_forward(driver)
        self.assertEqual(driver.invoke("show_dashboard"), {"ok": None})
        shown = self.wait_dashboard_shown()
        self.assertEqual((shown["width"], shown["height"]), (500, 472))
        wait_until(lambda: int(self.desktop.run("xdotool", "getactivewindow").strip() or 0)
                   == shown["id"], what="the dashboard to take the focus")

        # The window manager's close (Alt+F4 in openbox) only hides it.
        self.desktop.run("xdotool", "key", "--clearmodifiers", "alt+F4")
        self.wait_dashboard_hidden()
        self.assertEqual(driver.invoke("status")["ok"]["armed"], False)

        # It comes back at its size.
        self.assertEqual(driver.invoke("show_dashboard"), {"ok": None})
        again = self.wait_dashboard_shown()
        self.assertEqual((again["width"], again["height"]), (500, 472))

    def test_the_widget_never_takes_the_focus(self):
        driver = self.start_driven()
        widget = wait_until(self.widget, what="the status widget")
        self.assertEqual((widget["width"], widget["height"]), (192, 52))
        active = self.desktop.run("xdotool", "getactivewindow").strip()
        self.assertNotEqual(active, str(widget["id"]))
        hints = self.desktop.run("xprop", "-id", str(widget["id"]), "WM_HINTS",
                                 "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE")
        self.assertIn("Client accepts input or input focus: False", hints)
        self.assertIn("_NET_WM_STATE_ABOVE", hints)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", hints)
        self.assertEqual(self.icon_sizes(widget["id"]), [(128, 128), (256, 256)])
        self.assertEqual(driver.invoke("get_app_version"), {"ok": "0.3.2"})


class WidgetPosition(ShellTest):
    def write_position(self, text):
        os.makedirs(self.session.config_dir, exist_ok=True)
        with open(os.path.join(self.session.config_dir, "overlay-pos.txt"), "w") as f:
            f.write(text)

    def read_position(self):
        try:
            with open(os.path.join(self.session.config_dir, "overlay-pos.txt")) as f:
                return f.read()
        except OSError:
            return None

    def widget_at(self, x, y):
        return wait_until(lambda: (lambda w: w if w and (w["x"], w["y"]) == (x, y) else None)(
            self.widget()), what=f"the widget at {x},{y} (now {self.widget()})")

    def test_saved_place_is_used_and_every_move_rewrites_it_by_exit_at_the_latest(self):
        self.write_position("1700,40")
        driver = self.start_driven()
        self.widget_at(1700, 40)
        widget = self.widget()
        driver.execute("localStorage.setItem('zelvik-voice-hotkey', 'F9');")

        for x, y in ((300, 200), (640, 480)):
            self.desktop.run("xdotool", "windowmove", str(widget["id"]), str(x), str(y))
            wait_until(lambda: self.read_position() == f"{x},{y}",
                       what=f"the position file to say {x},{y} (now {self.read_position()!r})")
        # A move right before Quit is written at exit, not lost.
        self.desktop.run("xdotool", "windowmove", "--sync", str(widget["id"]), "500", "300")
        self.widget_at(500, 300)
        driver.__exit__(None, None, None)
        self.assertEqual(self.read_position(), "500,300")
        driver = self.start_driven()
        widget = self.widget_at(500, 300)
        self.desktop.run("xdotool", "windowmove", str(widget["id"]), "640", "480")
        wait_until(lambda: self.read_position() == "640,480",
                   what=f"the position file to say 640,480 (now {self.read_position()!r})")
        if ARTIFACTS:
            driver.invoke("show_dashboard")
            self.wait_dashboard_shown()
            for page in ("overlay.html", "index.html"):
                driver.switch_to_page(page)
                driver.execute_async("const done = arguments[0];"
                                     "requestAnimationFrame(() => requestAnimationFrame(done));")
            self.desktop.screenshot(os.path.join(ARTIFACTS, "shell-windows.png"))
        driver.__exit__(None, None, None)

        # After a restart the widget is where it was dropped, and the page's
        # local storage is still there.
        restarted = self.start_driven()
        self.widget_at(640, 480)
        self.assertEqual(restarted.execute("return localStorage.getItem('zelvik-voice-hotkey');"),
                         "F9")

    def test_lenient_spacing_is_accepted_and_malformed_content_centres(self):
        for content, place in ((" 1700 , 40 \n", (1700, 40)), ("1700;40", (864, 514)),
                               ("1700,40,7", (864, 514)), ("99999,99999", (864, 514))):
            with self.subTest(content=content):
                self.write_position(content)
                driver = self.start_driven()
                self.widget_at(*place)
                driver.__exit__(None, None, None)


class Bridge(ShellTest):
    def test_commands_answer_with_results_and_error_texts_on_both_pages(self):
        driver = self.start_driven()
        for page in ("index.html", "overlay.html"):
            with self.subTest(page=page):
                driver.switch_to_page(page)
                self.assertEqual(driver.invoke("get_app_version"), {"ok": "0.3.2"})
                self.assertEqual(driver.invoke("get_config")["ok"]["mode"], "toggle")
                self.assertEqual(driver.invoke("ptt_set", {}),
                                 {"error": "command ptt_set missing required key active"})
                self.assertEqual(
                    driver.invoke("set_config", {"config": 5}),
                    {"error": "invalid args `config` for command `set_config`: "
                              "invalid type: integer `5`, expected struct Config"})
                self.assertEqual(driver.invoke("ptt_set", {"active": True}), {"ok": None})
                self.assertIn("error", driver.invoke("no_such_command"))
                # Hostile text comes back as data, never as script.
                hostile = "\"); window.__pwned = 1; (\"</script>\u2028"
                answer = driver.invoke("set_hotkey_that_does_not_exist" + hostile)
                self.assertIn(hostile, answer["error"])
                self.assertIsNone(driver.execute("return window.__pwned;"))

    def test_events_reach_both_pages(self):
        driver = self.start_driven()
        self.wait_pages_listening(driver)
        self.assertEqual(driver.invoke("stop_listening"), {"ok": None})
        self.assertEqual(driver.invoke("show_dashboard"), {"ok": None})
        for page in ("index.html", "overlay.html"):
            with self.subTest(page=page):
                events = self.events_once_seen(driver, page, "voice://open-dashboard")
                status = [e["payload"] for e in events if e["event"] == "voice://status"]
                self.assertEqual(status[-1], {"armed": False, "recording": False, "busy": False,
                                              "engineRunning": False, "modelId": None})
                opened = [e for e in events if e["event"] == "voice://open-dashboard"]
                self.assertEqual(opened[0]["payload"], None)

    def test_listen_returns_a_working_unsubscribe(self):
        driver = self.start_driven()
        driver.execute_async(
            "const done = arguments[0]; window.__counts = {a: 0, b: 0};"
            "window.__stopA = deziv.listen('voice://open-dashboard', () => window.__counts.a++);"
            "deziv.listen('voice://open-dashboard', () => window.__counts.b++);"
            "deziv.invoke('show_dashboard').then(() => done());")
        driver.wait_for_script("return window.__counts.b === 1;", what="the first event")
        driver.execute_async(
            "const done = arguments[0]; window.__stopA();"
            "deziv.invoke('show_dashboard').then(() => done());")
        driver.wait_for_script("return window.__counts.b === 2;", what="the second event")
        self.assertEqual(driver.execute("return window.__counts.a;"), 1)


class Engine(ShellTest):
    def test_engine_events_from_a_worker_reach_both_pages_and_exit_kills_the_server(self):
        if not TEST_MODEL:
            self.skipTest("run with --test-model")
        models = self.session.path("data", "com.zelvik.voice", "models")
        os.makedirs(models)
        shutil.copy(TEST_MODEL, os.path.join(models, "ggml-tiny.en.bin"))
        driver = self.start_driven()
        self.wait_pages_listening(driver)
        # The dashboard starts the only model on its own; the engine is
        # started here again from scratch, with nothing seen before.
        driver.wait_for_dashboard_startup()
        self.assertEqual(driver.invoke("stop_engine"), {"ok": None})
        self.main_loop_round_trip(driver)
        for page in ("index.html", "overlay.html"):
            driver.switch_to_page(page)
            driver.execute("window.dezivEventLog.length = 0;")
        # start_engine runs on a worker thread; its phase events come from there.
        self.assertEqual(driver.invoke("start_engine", {"modelId": "tiny.en"}), {"ok": None})
        for page in ("index.html", "overlay.html"):
            with self.subTest(page=page):
                events = self.events_once_seen(driver, page, "voice://status")
                phases = [e["payload"] for e in events if e["event"] == "voice://engine-phase"]
                self.assertEqual(phases, [
                    {"modelId": "tiny.en", "phase": "loading", "message": None},
                    {"modelId": "tiny.en", "phase": "ready", "message": None}])
                status = [e["payload"] for e in events if e["event"] == "voice://status"]
                self.assertEqual(status[-1], {"armed": False, "recording": False, "busy": False,
                                              "engineRunning": True, "modelId": "tiny.en"})
        program = driver.program_pid()
        servers = engine_children(program)
        self.assertEqual(len(servers), 1)
        os.kill(program, signal.SIGTERM)
        wait_until(lambda: process_gone(program), what="the program to end")
        wait_until(lambda: process_gone(servers[0]), what="whisper-server to end with the program")


class _CountingHandler(http.server.BaseHTTPRequestHandler):
    hits = []

    def do_GET(self):
        self.hits.append(self.path)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(b"reached")

    def log_message(self, *args):
        pass


class Policy(ShellTest):
    def setUp(self):
        super().setUp()
        _CountingHandler.hits = []
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _CountingHandler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.foreign = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def test_inline_scripts_and_other_origins_are_refused(self):
        driver = self.start_driven()
        outcome = driver.execute_async(
            "const done = arguments[arguments.length - 1]; const foreign = arguments[0];"
            "const violations = [];"
            "document.addEventListener('securitypolicyviolation',"
            "  (e) => violations.push(e.violatedDirective));"
            "const inline = document.createElement('script');"
            "inline.textContent = 'window.__inlineRan = true;';"
            "document.head.appendChild(inline);"
            "fetch(foreign).then(() => 'fetched', (e) => 'refused').then((fetched) => {"
            "  setTimeout(() => done({inline: window.__inlineRan === true, fetched: fetched,"
            "    violations: violations}), 200);"
            "});",
            self.foreign)
        self.assertFalse(outcome["inline"])
        self.assertEqual(outcome["fetched"], "refused")
        self.assertTrue(any(v.startswith("script-src") for v in outcome["violations"]), outcome)
        self.assertTrue(any(v.startswith("connect-src") for v in outcome["violations"]), outcome)

        # Navigating away is refused: the page stays ours and nothing is sent.
        driver.execute("location.href = arguments[0];", self.foreign)
        self.assertEqual(driver.invoke("get_app_version"), {"ok": "0.3.2"})
        self.assertEqual(driver.current_url(), "deziv://app/index.html")
        self.assertEqual(_CountingHandler.hits, [])

        # The policy arrives as a response header of the page itself.
        header = driver.execute_async(
            "const done = arguments[0];"
            "fetch('deziv://app/index.html').then("
            "  (r) => done(r.headers.get('Content-Security-Policy')), (e) => done('error ' + e));")
        self.assertEqual(
            header,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: deziv:; font-src 'self' data:; "
            "connect-src 'self' deziv:; object-src 'none'; base-uri 'self'; "
            "frame-ancestors 'none'")


class Lifecycle(ShellTest):
    def test_sigterm_and_sigint_end_the_program_like_quit(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                program = subprocess.Popen([BINARY], env=self.session.env(),
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           text=True)
                self.addCleanup(stop_process, program)
                wait_until(self.widget, what="the status widget")
                program.send_signal(sig)
                _, stderr = program.communicate(timeout=DEFAULT_TIMEOUT)
                self.assertEqual(program.returncode, 0, stderr)
                self.assertNotIn("error while building", stderr)
                wait_until(lambda: self.widget() is None, what="the widget to go")

    def test_start_without_a_display_fails_with_the_build_message(self):
        env = self.session.env()
        env["DISPLAY"] = ":999"
        result = subprocess.run([BINARY], env=env, capture_output=True, text=True,
                                timeout=DEFAULT_TIMEOUT)
        self.assertNotEqual(result.returncode, 0)
        self.assertTrue(result.stderr.startswith("error while building Zelvik Deziv: "),
                        result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--test-model")
    options, rest = parser.parse_known_args()
    BINARY = os.path.realpath(options.binary)
    ARTIFACTS = options.artifacts
    TEST_MODEL = options.test_model
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    require_free_engine_ports()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
