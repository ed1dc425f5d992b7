"""End-to-end tests of the dashboard and the status widget pages: the real
program on a private X11 desktop with the test PulseAudio microphone and a
stand-in recognition server, driven through its pages with WebDriver and
from outside with xdotool."""

import argparse
import ctypes
import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness-x11"))
from x11_session import (ProgramWindows, engine_processes, require_free_engine_ports,  # noqa: E402
                         wait_until)
from stand_in import (PULSE_SCRIPT, StandInProgram, StandInTestCase,  # noqa: E402
                      add_stand_in_model, models_dir)

BINARY = None
ARTIFACTS = None

CONFIG_KEY = "zelvik-voice-config"
AUTOSTART_KEY = "zelvik-voice-autostart"
HOTKEY_KEY = "zelvik-voice-hotkey"
HISTORY_KEY = "zelvik-voice-history"
KEEP_HISTORY_KEY = "zelvik-voice-keep-history"


class PagesTest(ProgramWindows, StandInTestCase):
    def setUp(self):
        super().setUp()
        self.program = StandInProgram(self.session, BINARY, self.pulse)

    def start(self):
        driver = self.program.start()
        self.addCleanup(driver.__exit__, None, None, None)
        driver.wait_for_dashboard_startup()
        return driver

    def restart(self, driver):
        page = driver.execute("return Object.fromEntries(Object.entries(localStorage));")
        wait_until(lambda: self.session.stored_page_items() == page,
                   what=f"the page's storage {page} on disk "
                        f"(now {self.session.stored_page_items()})")
        driver.__exit__(None, None, None)
        return self.start()

    def screenshot(self, driver, name):
        if not ARTIFACTS:
            return
        # Two frames of the page in view, so that what it drew is on the screen.
        widget = name.startswith("widget")
        driver.switch_to_page("overlay.html" if widget else "index.html")
        driver.execute_async("const done = arguments[0];"
                             "requestAnimationFrame(() => requestAnimationFrame(done));")
        path = os.path.join(ARTIFACTS, f"pages-{name}.png")
        window = self.widget() if widget else None
        if window is None:
            self.desktop.screenshot(path)
            return
        # The widget alone, with a little of the desktop around it.
        margin = 12
        self.desktop.run("import", "-window", "root", "-crop",
                         f"{window['width'] + 2 * margin}x{window['height'] + 2 * margin}"
                         f"+{max(window['x'] - margin, 0)}+{max(window['y'] - margin, 0)}", path)

    def screenshot_model_card(self, driver, name):
        driver.switch_to_page("index.html")
        driver.execute("document.getElementById('model-heading').scrollIntoView();")
        self.screenshot(driver, name)

    # The dashboard page.
    def text_of(self, driver, selector):
        return driver.execute("const e = document.querySelector(arguments[0]);"
                              "return e ? e.textContent.trim() : null;", selector)

    def shown(self, driver, selector):
        return driver.execute("const e = document.querySelector(arguments[0]);"
                              "return !!e && e.getClientRects().length > 0;", selector)

    def activity(self, driver):
        return driver.execute("return [...document.querySelectorAll('#activity li')]"
                              ".map(li => li.textContent);")

    def wait_activity(self, driver, predicate, what):
        return wait_until(lambda: (lambda lines: lines if predicate(lines) else None)(
            self.activity(driver)), what=f"{what} (activity now {self.activity(driver)})")

    def stored(self, driver, key):
        return driver.execute("return localStorage.getItem(arguments[0]);", key)

    def click(self, driver, selector):
        element = driver.command("POST", "/element",
                                 {"using": "css selector", "value": selector})
        element_id = next(iter(element.values()))
        driver.command("POST", f"/element/{element_id}/click", {})

    def status(self, driver):
        return driver.invoke("status")["ok"]

    def open_settings(self, driver):
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        if not self.shown(driver, "#settings-view"):
            self.click(driver, "#settings-button")
        self.assertTrue(self.shown(driver, "#settings-view"))

    def segment(self, group, value):
        return f'[aria-label="{group}"] button[data-value="{value}"]'

    def settle(self, driver):
        # Every change has gone out once a later command is answered.
        driver.invoke("get_app_version")

    # The widget page.
    def widget_display(self, driver):
        driver.switch_to_page("overlay.html")
        return driver.execute(
            "const pill = document.getElementById('pill');"
            "const meter = pill.querySelector('.meter');"
            "return {text: document.getElementById('label').textContent,"
            "        tone: pill.dataset.tone, bars: !meter.hidden};")

    def wait_widget(self, driver, text, tone, bars):
        expected = {"text": text, "tone": tone, "bars": bars}
        wait_until(lambda: self.widget_display(driver) == expected,
                   what=f"the widget to show {expected} (now {self.widget_display(driver)})")
        self.assert_widget_text_fits(driver)

    def assert_widget_text_fits(self, driver):
        """The pill shows its whole text: nothing of the label is clipped,
        and nothing of the pill runs out of it."""
        driver.switch_to_page("overlay.html")
        sizes = driver.execute(
            "const label = document.getElementById('label');"
            "const pill = document.getElementById('pill');"
            "return {text: label.textContent, font: getComputedStyle(label).fontFamily,"
            "        label: [label.scrollWidth, label.clientWidth],"
            "        pill: [pill.scrollWidth, pill.clientWidth]};")
        self.assertLessEqual(sizes["label"][0], sizes["label"][1], sizes)
        self.assertLessEqual(sizes["pill"][0], sizes["pill"][1], sizes)

    def animation(self, driver, page, selector):
        """The name of the animation an element of a page runs, or "none"."""
        driver.switch_to_page(page)
        return driver.execute("return getComputedStyle(document.querySelector(arguments[0]))"
                              ".animationName;", selector)

    def widget_title(self, driver):
        driver.switch_to_page("overlay.html")
        return driver.execute("return document.getElementById('pill').title;")

    def click_widget(self, repeat=1):
        widget = wait_until(self.widget, what="the widget")
        x, y = widget["x"] + widget["width"] // 2, widget["y"] + widget["height"] // 2
        self.desktop.run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(repeat),
                         "--delay", "80", "1")

    def screen_point(self, driver, window, selector, dx=0):
        """The screen position of the middle of an element of the page."""
        rect = driver.execute("const r = document.querySelector(arguments[0])"
                              ".getBoundingClientRect();"
                              "return [r.left + r.width / 2, r.top + r.height / 2];", selector)
        return int(window["x"] + rect[0] + dx), int(window["y"] + rect[1])


class FirstStart(PagesTest):
    def test_first_run_downloads_and_without_autostart_only_comes_forward(self):
        driver = self.start()
        # A fresh user with the engine present: the default model is fetched
        # at once. Here the download cannot connect, so the window comes
        # forward with the settings open.
        lines = self.wait_activity(
            driver, lambda lines: any(line.startswith("Download failed: ") for line in lines),
            "the first-run download to fail")
        self.assertEqual(lines[-1], "First run — downloading Accurate (small.en)…")
        self.assertTrue(lines[0].startswith("Download failed: download request failed: "), lines)
        self.wait_dashboard_shown()
        self.assertTrue(self.shown(driver, "#settings-view"))
        self.assertFalse(self.shown(driver, "#main-view"))
        # The model card and the widget say so too, the card with a retry.
        self.assertEqual(self.text_of(driver, "#model-failure"), "Download failed — no connection.")
        self.assertEqual(self.text_of(driver, "#retry-download"), "Retry")
        self.screenshot_model_card(driver, "model-download-failed")
        self.wait_widget(driver, "Download failed", "error", False)
        self.assertEqual(self.widget_title(driver), f"{lines[0]}\nClick to fix it.")
        self.screenshot(driver, "widget-download-failed")

        driver.execute("localStorage.setItem(arguments[0], '0');", AUTOSTART_KEY)
        driver = self.restart(driver)
        self.wait_dashboard_shown()
        self.assertEqual(self.activity(driver), [])
        self.assertTrue(self.shown(driver, "#main-view"))
        self.assertEqual(self.text_of(driver, "#setup-text"),
                         "No speech model downloaded — finish setup to start dictating.")
        self.assertEqual(self.text_of(driver, "#pill-text"), "Off")
        self.assertEqual(self.text_of(driver, "#caption"), "Turn on to start")
        self.assertEqual(driver.execute("return [...document.querySelectorAll('#hotkey-hint kbd')]"
                                        ".map(k => k.textContent);"), ["F4"])
        self.screenshot(driver, "dashboard-setup")

        # The setup banner leads to the settings.
        self.click(driver, "#setup-banner")
        self.assertTrue(self.shown(driver, "#settings-view"))
        self.assertEqual(driver.execute(
            "return document.getElementById('settings-button').title;"), "Back")


class Widget(PagesTest):
    def test_dragging_moves_the_widget_and_a_double_click_opens_the_dashboard(self):
        driver = self.start()
        self.wait_dashboard_shown()
        driver.execute_async("deziv.window.close().then(arguments[0]);")
        self.wait_dashboard_hidden()
        start = wait_until(self.widget, what="the widget")
        x, y = start["x"] + start["width"] // 2, start["y"] + start["height"] // 2

        # The drag begins once the page has seen the pointer move with the
        # button down; from then on the window follows the pointer.
        self.desktop.run("xdotool", "mousemove", str(x), str(y), "mousedown", "1")
        offset = [0]

        def moved():
            offset[0] += 3
            self.desktop.run("xdotool", "mousemove", str(x + offset[0]), str(y + offset[0]))
            now = self.widget()
            return now if (now["x"], now["y"]) != (start["x"], start["y"]) else None
        wait_until(moved, interval=0.1, what="the widget to follow the pointer")
        self.desktop.run("xdotool", "mousemove", str(x + 200), str(y + 100), "mouseup", "1")
        dropped = wait_until(lambda: (lambda w: w if (w["x"], w["y"]) ==
                                      (start["x"] + 200, start["y"] + 100) else None)(
            self.widget()), what=f"the widget to be dropped (now {self.widget()})")
        def position():
            with open(os.path.join(self.session.config_dir, "overlay-pos.txt")) as saved:
                return saved.read()
        wait_until(lambda: position() == f"{dropped['x']},{dropped['y']}",
                   what="the position file to follow")

        # A click does not move it; a double-click opens the dashboard.
        x, y = dropped["x"] + dropped["width"] // 2, dropped["y"] + dropped["height"] // 2
        self.desktop.run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2",
                         "--delay", "80", "1")
        self.wait_dashboard_shown()
        self.assertEqual((self.widget()["x"], self.widget()["y"]), (dropped["x"], dropped["y"]))


class Autostart(PagesTest):
    def test_another_downloaded_model_is_chosen_and_started_in_the_tray(self):
        add_stand_in_model(self.session, "base.en")
        driver = self.start()
        status = self.status(driver)
        self.assertEqual(status, {"armed": True, "recording": False, "busy": False,
                                  "engineRunning": True, "modelId": "base.en"})
        self.assertEqual(json.loads(self.stored(driver, CONFIG_KEY))["modelId"], "base.en")
        self.assertEqual(driver.invoke("get_config")["ok"]["modelId"], "base.en")
        self.assertIsNone(self.dashboard())
        self.wait_widget(driver, "Ready", "live", True)
        # The dashboard in the tray is drawn when it is opened.
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        self.wait_activity(driver, lambda lines: lines[:1] == [
            "Ready — Balanced (base.en) loaded, listening."], what="the line of the start")
        wait_until(lambda: self.text_of(driver, "#pill-text") == "Ready",
                   what="the pill to say Ready")
        self.assertEqual(self.text_of(driver, "#loaded-model"), "Balanced (base.en)")

    def test_a_blank_hotkey_is_a_setup_problem_and_the_power_toggle_turns_off_then_opens_settings(
            self):
        add_stand_in_model(self.session, "base.en")
        driver = self.start()
        driver.execute("localStorage.setItem(arguments[0], '  ');", HOTKEY_KEY)
        driver.execute("location.reload();")
        driver.wait_for_dashboard_startup()
        self.show_dashboard(driver)
        wait_until(lambda: self.shown(driver, "#setup-banner"), what="the setup banner")
        self.assertEqual(self.text_of(driver, "#setup-text"),
                         "No global hotkey set — finish setup to start dictating.")
        # Dictation is on from the first load: the toggle turns it off,
        # setup problem or not.
        self.assertTrue(self.status(driver)["engineRunning"])
        self.click(driver, "#pill")
        wait_until(lambda: not self.status(driver)["engineRunning"],
                   what="dictation to be switched off")
        self.assertFalse(self.shown(driver, "#settings-view"))
        # Off and not ready, it opens the settings instead of starting.
        self.click(driver, "#pill")
        self.assertTrue(self.shown(driver, "#settings-view"))
        self.assertFalse(self.status(driver)["engineRunning"])


class Dictating(PagesTest):
    def setUp(self):
        super().setUp()
        add_stand_in_model(self.session, "base.en")

    def start(self):
        """The program, with dictation switched on by the dashboard."""
        driver = super().start()
        self.assertTrue(self.status(driver)["armed"], self.activity(driver))
        return driver

    def test_the_widget_follows_the_status(self):
        driver = self.start()
        self.wait_widget(driver, "Ready", "live", True)
        self.screenshot(driver, "widget-live")
        self.desktop.run("xdotool", "key", "F4")
        self.wait_widget(driver, "Recording", "rec", True)
        self.screenshot(driver, "widget-rec")
        self.assertEqual(self.animation(driver, "overlay.html", "#pill .dot"), "rec-pulse")
        # The dashboard in the tray has the recording and draws nothing of it
        # (WebKit would keep memory for each change of a page it does not
        # render), nor of the transcript that follows.
        driver.switch_to_page("index.html")
        seen = ("return window.dezivEventLog.some(e => e.event === arguments[0] &&"
                " (arguments[0] !== 'voice://status' || e.payload.recording));")
        wait_until(lambda: driver.execute(seen, "voice://status"),
                   what="the dashboard to have the recording")
        self.assertNotEqual(driver.execute("return document.getElementById('mic').dataset.state;"),
                            "recording")
        self.speech.speak("Hello world")
        self.desktop.run("xdotool", "key", "F4")
        wait_until(lambda: self.program.engine_requests(), what="the phrase to be transcribed")
        self.wait_widget(driver, "Ready", "live", True)
        driver.switch_to_page("index.html")
        wait_until(lambda: driver.execute(seen, "voice://transcript"),
                   what="the dashboard to have the transcript")
        self.assertEqual(self.text_of(driver, "#latest"), "")
        self.assertEqual(driver.invoke("stop_listening"), {"ok": None})
        self.wait_widget(driver, "Ready", "idle", True)
        self.screenshot(driver, "widget-idle")
        self.assertEqual(driver.invoke("stop_engine"), {"ok": None})
        self.wait_widget(driver, "Off", "off", False)
        self.screenshot(driver, "widget-off")

        self.assertEqual(driver.invoke("start_listening"), {"ok": None})
        self.wait_widget(driver, "Ready", "live", True)
        self.show_dashboard(driver)
        # Shown, the dashboard runs its animations again and draws what came
        # while it was hidden, without reading that transcript out as new.
        driver.switch_to_page("index.html")
        wait_until(lambda: driver.execute("return document.documentElement.dataset.shown;")
                   == "true", what="the dashboard to know it is shown")
        wait_until(lambda: self.text_of(driver, "#latest") == "Hello world.",
                   what="the dashboard to show the transcript")
        self.assertEqual(self.text_of(driver, "#pill-text"), "Ready")
        self.assertNotIn("Hello world.", self.text_of(driver, "#announce-polite"))
        self.screenshot(driver, "dashboard-ready")

    def test_transcripts_and_log_lines_show_newest_first(self):
        driver = self.start()
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        self.assertEqual(self.text_of(driver, "#transcript-empty"), "Dictated text shows up here.")
        for answer in ("First phrase.", "Second phrase."):
            self.program.answer(answer)
            # Toggle mode: the microphone button starts and stops a phrase.
            self.click(driver, "#mic")
            wait_until(lambda: self.status(driver)["recording"], what="recording")
            self.assertEqual(self.text_of(driver, "#caption"), "Recording — tap to stop")
            self.speech.speak("Hello world")
            self.click(driver, "#mic")
            wait_until(lambda: self.text_of(driver, "#latest") == answer,
                       what=f"{answer!r} as the latest transcript")
        self.assertEqual(driver.execute("return [...document.querySelectorAll("
                                        "'#older li .transcript-text')].map(t => t.textContent);"),
                         ["First phrase."])
        # The next transcript adds one entry: the entries drawn before stay
        # as they are, and are not drawn again with the whole list.
        driver.execute("for (const li of document.querySelectorAll('#older li')) "
                       "li.drawnBefore = true;")
        driver.execute("window.__dezivDispatch('voice://transcript', "
                       "JSON.stringify('Third phrase.'));")
        self.assertEqual(self.text_of(driver, "#latest"), "Third phrase.")
        self.assertEqual(driver.execute(
            "return [...document.querySelectorAll('#older li')].map(li => "
            "[li.querySelector('.transcript-text').textContent, li.drawnBefore === true]);"),
            [["Second phrase.", False], ["First phrase.", True]])
        # So does the next line of the activity log.
        driver.execute("for (const li of document.querySelectorAll('#activity li')) "
                       "li.drawnBefore = true;")
        driver.execute("window.__dezivDispatch('voice://log', JSON.stringify('A new line.'));")
        self.assertEqual(driver.execute(
            "return [...document.querySelectorAll('#activity li')].map(li => "
            "li.drawnBefore === true);")[:3], [False, True, True])
        self.assertEqual(self.activity(driver)[0], "A new line.")
        lines = self.activity(driver)[1:]
        captured = [i for i, line in enumerate(lines) if line.startswith("Captured ")]
        self.assertEqual(len(captured), 2, lines)
        self.assertEqual(captured[0], 0, lines)
        self.assertLess(captured[1], lines.index("Ready — Balanced (base.en) loaded, listening."))
        self.screenshot(driver, "dashboard-transcripts")

    def test_transcripts_survive_a_restart_until_the_history_is_cleared(self):
        driver = self.start()
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        self.program.answer("Kept phrase.")
        self.click(driver, "#mic")
        wait_until(lambda: self.status(driver)["recording"], what="recording")
        self.speech.speak("Hello world")
        self.click(driver, "#mic")
        wait_until(lambda: self.text_of(driver, "#latest") == "Kept phrase.",
                   what="the transcript")
        time = self.text_of(driver, "#latest-time")
        self.assertRegex(time, r"^\d\d:\d\d$")

        driver = self.restart(driver)
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        self.assertEqual(self.text_of(driver, "#latest"), "Kept phrase.")
        self.assertEqual(self.text_of(driver, "#latest-time"), time)
        self.assertEqual(self.text_of(driver, "#clear-transcripts"), "Clear history")
        self.click(driver, "#clear-transcripts")
        self.assertTrue(self.shown(driver, "#transcript-empty"))
        self.assertIsNone(self.stored(driver, HISTORY_KEY))

        driver = self.restart(driver)
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        self.assertTrue(self.shown(driver, "#transcript-empty"))

    def test_a_phrase_that_failed_is_kept_and_sent_again_from_the_activity_card(self):
        driver = self.start()
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        self.program.answer("the recogniser broke", status=500)
        self.click(driver, "#mic")
        wait_until(lambda: self.status(driver)["recording"], what="recording")
        self.speech.speak("Hello world")
        self.click(driver, "#mic")

        self.click(driver, "#settings-button")
        rows_script = ("return [...document.querySelectorAll('#unsent-phrases li')].map(li => ({"
                       "text: li.querySelector('.unsent-text').textContent, reason: li.title,"
                       "retry: li.querySelector('.retry-phrase').getAttribute('aria-label')}));")
        rows = wait_until(lambda: driver.execute(rows_script), what="a row for the failed phrase")
        self.assertEqual(len(rows), 1, rows)
        phrase = r"\d+(\.\d)? s phrase from ([A-Z][a-z]{2} \d{1,2}, )?\d\d:\d\d"
        self.assertRegex(rows[0]["text"], rf"^Couldn't transcribe an? {phrase} — $")
        self.assertRegex(rows[0]["retry"], rf"^Retry the {phrase}$")
        self.assertTrue(rows[0]["reason"].startswith("transcription request failed: "), rows)
        self.screenshot(driver, "dashboard-kept-phrase")

        self.program.answer("Sent again.")
        self.click(driver, "#unsent-phrases .retry-phrase")
        wait_until(lambda: driver.execute(rows_script) == [], what="the row to go after the retry")
        wait_until(lambda: self.text_of(driver, "#latest") == "Sent again.",
                   what="the retried phrase as the latest transcript")
        sent = self.program.engine_requests()
        self.assertEqual(len(sent), 2, "the failed request and the retry")
        self.assertEqual(sent[1]["envelope"], sent[0]["envelope"], "the same recording sent again")

    def test_a_mode_change_reaches_the_program_and_push_to_talk_ends_off_the_button(self):
        driver = self.start()
        window = self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        self.click(driver, "#modes button:nth-child(1)")
        wait_until(lambda: driver.invoke("get_config")["ok"]["mode"] == "push_to_talk",
                   what="the mode to reach the program")
        self.assertEqual(json.loads(self.stored(driver, CONFIG_KEY))["mode"], "push_to_talk")
        self.assertEqual(self.text_of(driver, "#caption"), "Hold to talk")
        self.assertEqual(self.text_of(driver, "#hotkey-hint .lead"), "or hold")

        x, y = self.screen_point(driver, window, "#mic")
        self.desktop.run("xdotool", "mousemove", str(x), str(y), "mousedown", "1")
        wait_until(lambda: self.status(driver)["recording"], what="push-to-talk to record")
        self.desktop.run("xdotool", "mousemove", str(x + 150), str(y))
        wait_until(lambda: not self.status(driver)["recording"],
                   what="push-to-talk to end when the pointer leaves the button")
        self.desktop.run("xdotool", "mouseup", "1")
        self.assertTrue(self.status(driver)["armed"])


class Settings(PagesTest):
    def setUp(self):
        super().setUp()
        add_stand_in_model(self.session, "base.en")
        add_stand_in_model(self.session, "small")

    def choose(self, driver, select_id, value):
        """Picks an entry of a drop-down as the user would: by its text's
        option value, or the "System default" entry for None."""
        driver.execute(
            "const select = document.getElementById(arguments[0]);"
            "const option = [...select.options].find(o => arguments[1] === null ?"
            "  o.hasAttribute('data-null') : o.value === arguments[1]);"
            "option.selected = true;"
            "select.dispatchEvent(new Event('change', {bubbles: true}));", select_id, value)

    def slide(self, driver, label_id, value):
        driver.execute(
            "const input = document.getElementById(arguments[0]).closest('.field')"
            "  .querySelector('input[type=range]');"
            "input.value = String(arguments[1]);"
            "input.dispatchEvent(new Event('input', {bubbles: true}));", label_id, value)

    def type_into_chooser(self, title, path):
        """Types the path into the file chooser's location and takes it. A
        chooser just shown may drop the first keys while it is still being
        drawn, so the keys go again until it closes."""
        for _ in range(5):
            chooser = self.desktop.viewable_window(title)
            if not chooser:
                return
            self.desktop.run("xdotool", "windowactivate", "--sync", str(chooser["id"]))
            self.desktop.run("xdotool", "key", "ctrl+l", "ctrl+a")
            self.desktop.run("xdotool", "type", "--delay", "20", path)
            self.desktop.run("xdotool", "key", "Return")
            try:
                wait_until(lambda: not self.desktop.viewable_window(title), timeout=5,
                           what="the file chooser to close")
                return
            except TimeoutError:
                pass
        self.fail(f"the file chooser did not take {path}")

    def options(self, driver, select_id):
        return driver.execute("return [...document.getElementById(arguments[0]).options]"
                              ".map(o => o.textContent);", select_id)

    def screenshot_cards(self, driver, name):
        for card in ("Model", "Capture", "General", "About", "Activity"):
            driver.execute("const head = [...document.querySelectorAll('.settings-card h2')]"
                           "  .find(h => h.textContent === arguments[0]);"
                           "if (head) head.scrollIntoView();", card)
            self.screenshot(driver, f"{name}-{card.lower()}")

    def test_every_setting_made_on_the_page_reaches_the_program_and_survives_a_restart(self):
        driver = self.start()
        self.open_settings(driver)
        models = driver.invoke("list_models")["ok"]
        self.assertEqual(
            self.options(driver, "model-picker"),
            [f"{m['label']} ({m['id']}) · {m['sizeMb']} MB" +
             (" · downloaded" if m["downloaded"] else "")
             for m in models])
        self.assertEqual(driver.execute(
            "return document.getElementById('language').disabled;"), True)

        microphones = [o for o in self.options(driver, "microphone") if o != "System default"]
        speakers = [o for o in self.options(driver, "cue-device") if o != "System default"]
        self.assertTrue(microphones and speakers, (microphones, speakers))

        self.choose(driver, "model-picker", "small")
        wait_until(lambda: not driver.execute(
            "return document.getElementById('language').disabled;"),
            what="the language to be open to a multilingual model")
        self.choose(driver, "microphone", microphones[0])
        self.choose(driver, "language", "de")
        self.click(driver, self.segment("Output", "type"))
        driver.execute("[...document.querySelectorAll('#settings-view .check')].find("
                       "  c => c.textContent.startsWith('Clean up')).querySelector('input').click();"
                       "[...document.querySelectorAll('#settings-view .check')].find("
                       "  c => c.textContent.startsWith('Restore the clipboard')).querySelector('input')"
                       "  .click();"
                       "[...document.querySelectorAll('#settings-view .check')].find("
                       "  c => c.textContent.startsWith('Start listening')).querySelector('input')"
                       "  .click();"
                       "[...document.querySelectorAll('#settings-view .check')].find("
                       "  c => c.textContent.startsWith('Hide the status widget')).querySelector('input')"
                       "  .click();"
                       "[...document.querySelectorAll('#settings-view .check')].find("
                       "  c => c.textContent.startsWith('Keep transcript')).querySelector('input')"
                       "  .click();")
        self.assertFalse(self.shown(driver, "#continuous-only"))
        self.click(driver, "#settings-button")
        self.click(driver, self.segment("Mode", "continuous"))
        self.click(driver, "#settings-button")
        self.assertTrue(self.shown(driver, "#continuous-only"))
        self.slide(driver, "sensitivity-label", 0.35)
        self.slide(driver, "silence-label", 1200)
        self.assertEqual(self.text_of(driver, "#sensitivity-label"), "VAD sensitivity · 35%")
        self.assertEqual(self.text_of(driver, "#silence-label"), "Pause to end a phrase · 1200 ms")
        self.choose(driver, "cue-sound", "chime")
        self.assertEqual(self.text_of(driver, "#cue-sound-hint"),
                         "A soft musical chime. Rising means recording; falling means stopped.")
        self.slide(driver, "volume-label", 0.35)
        self.assertEqual(self.text_of(driver, "#volume-label"), "Sound volume · 35%")
        self.choose(driver, "cue-device", speakers[0])
        self.settle(driver)
        self.assertEqual(driver.invoke("get_config")["ok"]["cueDevice"], speakers[0])
        self.choose(driver, "cue-device", None)
        self.click(driver, self.segment("Other audio while recording", "duck"))
        self.assertEqual(self.text_of(driver, "#ducking-hint"),
                         "Drops other apps to a low volume while you dictate, then restores it.")
        self.screenshot_cards(driver, "settings")
        driver.execute("[...document.querySelectorAll('#settings-view .check')].find("
                       "  c => c.textContent.startsWith('Play a sound')).querySelector('input')"
                       "  .click();")
        self.assertFalse(self.shown(driver, "#cue-only"))

        expected = {"device": microphones[0], "mode": "continuous", "language": "de",
                    "output": "type", "cleanup": False, "vadSensitivity": 0.35,
                    "silenceMs": 1200, "modelId": "small", "hideWidgetWhenIdle": True,
                    "ducking": "duck", "playCues": False, "cueVolume": 0.35,
                    "cueSound": "chime", "cueDevice": None, "vocabulary": [], "replacements": [],
                    "engineLocation": "local", "remoteUrl": "", "remoteApi": "whisper-server",
                    "remoteModel": "whisper-1", "remoteCaFile": "", "remoteAllowHttp": False,
                    "restoreClipboard": True}
        self.settle(driver)
        self.assertEqual(driver.invoke("get_config")["ok"], expected)
        self.assertEqual(self.stored(driver, AUTOSTART_KEY), "0")
        self.assertEqual(self.stored(driver, KEEP_HISTORY_KEY), "0")

        # Away from continuous the sliders go, and their values stay.
        self.click(driver, "#settings-button")
        self.click(driver, self.segment("Mode", "toggle"))
        self.click(driver, "#settings-button")
        self.assertFalse(self.shown(driver, "#continuous-only"))
        expected["mode"] = "toggle"
        self.settle(driver)
        self.assertEqual(driver.invoke("get_config")["ok"], expected)

        # After a restart the page pushes the same record again and shows it;
        # without start on launch it comes forward and leaves dictation off.
        driver = self.restart(driver)
        self.wait_dashboard_shown()
        self.assertEqual(driver.invoke("get_config")["ok"], expected)
        self.assertFalse(self.status(driver)["armed"])
        self.open_settings(driver)
        self.assertEqual(driver.execute(
            "return ['model-picker', 'microphone', 'language', 'cue-sound', 'cue-device']"
            "  .map(id => document.getElementById(id).value);"),
            ["small", microphones[0], "de", "chime", ""])
        self.assertEqual(self.text_of(driver, "#volume-label"), "Sound volume · 35%")
        self.assertEqual(driver.execute(
            "return [...document.querySelectorAll('#settings-view .check input')]"
            "  .map(input => input.checked);"), [False, True, False, False, True, False, False])

    def test_a_microphone_plugged_in_or_out_shows_in_the_list_with_dictation_off(self):
        driver = self.start()
        self.assertEqual(driver.invoke("stop_engine"), {"ok": None})
        wait_until(lambda: not self.status(driver)["engineRunning"], what="dictation to be off")
        self.open_settings(driver)
        headset = "Deziv Headset Microphone Analog Mono"
        self.assertIn(headset, self.options(driver, "microphone"))

        unplugged = []

        def plug(action):
            subprocess.run(["bash", PULSE_SCRIPT, action, StandInTestCase.pulse_dir], check=True,
                           timeout=30)
            unplugged[:] = [True] if action == "unplug-headset" else []

        # The other suites expect the microphone back, whatever happens here.
        self.addCleanup(lambda: unplugged and plug("replug-headset"))
        plug("unplug-headset")
        # The program looks again every 2 s; nothing else asks while
        # dictation is off.
        wait_until(lambda: headset not in self.options(driver, "microphone"),
                   what="the unplugged microphone to leave the list")
        plug("replug-headset")
        wait_until(lambda: headset in self.options(driver, "microphone"),
                   what="the microphone to come back to the list")

    def test_a_chosen_file_that_is_no_model_of_the_program_is_refused_and_nothing_is_kept(self):
        driver = self.start()
        self.open_settings(driver)
        self.assertEqual(self.text_of(driver, "#model-file-name"),
                         'File: ggml-base.en.bin — fetched elsewhere, it can be added with '
                         '"Use a model file…".')
        chosen = self.session.path("home", "notes.bin")
        with open(chosen, "wb") as notes:
            notes.write(os.urandom(4096))
        kept = sorted(os.listdir(models_dir(self.session)))

        # The desktop's own file chooser, in which the user types the path.
        self.click(driver, "#use-model-file")
        wait_until(lambda: self.desktop.viewable_window("Use a model file"),
                   what="the file chooser")
        self.type_into_chooser("Use a model file", chosen)
        refusal = ("notes.bin is not one of the program's model files, so it was not added. The "
                   "models are ggml-tiny.en.bin, ggml-base.en.bin, ggml-small.en.bin, "
                   "ggml-small.bin, ggml-large-v3-turbo-q5_0.bin.")
        wait_until(lambda: self.text_of(driver, "#model-file-note") == refusal,
                   what=f"the refusal (now {self.text_of(driver, '#model-file-note')!r})")
        self.assertEqual(self.activity(driver)[0], refusal)
        self.assertEqual(sorted(os.listdir(models_dir(self.session))), kept)
        self.screenshot(driver, "settings-model-file-refused")

    def test_a_captured_shortcut_becomes_the_global_hotkey(self):
        driver = self.start()
        self.assertTrue(self.status(driver)["armed"], self.activity(driver))
        self.assertEqual(driver.invoke("hotkey_service"),
                         {"ok": {"kind": "x11", "trigger": "", "line": "Hotkey: X11 key grab"}})
        self.open_settings(driver)
        self.assertEqual(self.text_of(driver, "#hotkey-service-hint"), "Click and press your shortcut.")

        # Shift alone does nothing, Escape keeps the old shortcut.
        self.click(driver, "#hotkey-capture")
        self.assertEqual(self.text_of(driver, "#hotkey-capture"), "Press keys… Esc to cancel")
        self.desktop.run("xdotool", "key", "shift")
        self.desktop.run("xdotool", "key", "Escape")
        wait_until(lambda: self.text_of(driver, "#hotkey-capture") == "F4",
                   what="capturing to end on Escape")

        self.click(driver, "#hotkey-capture")
        self.desktop.run("xdotool", "key", "ctrl+shift+d")
        self.wait_activity(driver, lambda lines: lines[0] == "Hotkey set to Ctrl+Shift+D",
                           "the new hotkey to be set")
        self.assertEqual(driver.execute("return [...document.querySelectorAll('#hotkey-capture kbd')]"
                                        ".map(k => k.textContent);"), ["Ctrl", "Shift", "D"])
        self.assertEqual(self.stored(driver, HOTKEY_KEY), "CommandOrControl+Shift+D")
        self.screenshot(driver, "settings-hotkey")

        # The old key no longer records: after F4 the new one starts recording.
        self.desktop.run("xdotool", "key", "F4")
        self.desktop.run("xdotool", "key", "ctrl+shift+d")
        wait_until(lambda: self.status(driver)["recording"], what="the new hotkey to record")
        self.desktop.run("xdotool", "key", "ctrl+shift+d")
        wait_until(lambda: not self.status(driver)["recording"], what="the new hotkey to stop")

    def test_the_cue_test_cannot_run_twice_at_once(self):
        driver = self.start()
        self.open_settings(driver)
        state = driver.execute(
            "const button = document.getElementById('test-cue');"
            "button.click(); const first = [button.disabled, button.textContent];"
            "button.click(); return first;")
        self.assertEqual(state, [True, "Playing..."])
        wait_until(lambda: driver.execute(
            "const b = document.getElementById('test-cue');"
            "return !b.disabled && b.textContent === 'Test on / off';"),
            what="the cue test to end")
        self.assertEqual([line for line in self.activity(driver)
                          if "cue" in line.lower()], [])

    def test_about_shows_the_version_and_the_update_check_outcome(self):
        driver = self.start()
        self.open_settings(driver)
        self.assertEqual(self.text_of(driver, "#about-version"), "Zelvik Deziv v0.3.2")
        self.click(driver, "#update-button")
        wait_until(lambda: self.text_of(driver, "#update-text") not in ("", "Checking…"),
                   what="the update check to end")
        text = self.text_of(driver, "#update-text")
        self.assertTrue(text.startswith(("Couldn't check for updates: ", "Up to date (v",
                                         "Update available: v")), text)
        # A failure is said once, and the button beside it keeps its one line.
        self.assertLessEqual(text.count("Couldn't check for updates"), 1, text)
        self.assertEqual(driver.execute(
            "const b = document.getElementById('update-button');"
            "return b.scrollWidth <= b.clientWidth && b.getClientRects().length === 1 &&"
            "  b.getBoundingClientRect().height <= 32;"), True)
        # A program without the update commands says so through the card.
        if driver.invoke("check_for_updates").get("error") == "command check_for_updates not found":
            self.assertEqual(text, "Couldn't check for updates: command check_for_updates not found")
        self.assertNotIn(text, self.activity(driver))


AXE_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "node_modules", "axe-core", "axe.min.js")
# The rules of WCAG 2.1, levels A and AA.
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]


class AxeChecks:
    """axe-core's WCAG 2.1 A/AA rules run inside a page as it is now."""

    def axe_violations(self, driver, page):
        """axe-core's violations in `page` as it is now: {id, impact, help,
        nodes: [{target, summary}]} each."""
        driver.switch_to_page(page)
        # The widget's greeting pulses pass over the pill for the first
        # seconds; what is checked is the state it then shows.
        if page == "overlay.html":
            wait_until(lambda: driver.execute(
                "return !document.getElementById('pill').classList.contains('intro');"),
                what="the widget's greeting to end")
        if not driver.execute("return typeof window.axe === 'object';"):
            with open(AXE_SCRIPT, encoding="utf-8") as script:
                driver.execute(script.read() + "\n;return null;")
        answer = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document, {runOnly: {type: 'tag', values: arguments[0]},"
            "                   resultTypes: ['violations']}).then("
            "  (results) => done({violations: results.violations.map((rule) => ({"
            "    id: rule.id, impact: rule.impact, help: rule.help,"
            "    nodes: rule.nodes.map((node) => ({target: node.target,"
            "                                      summary: node.failureSummary}))}))}),"
            "  (error) => done({error: String(error)}));", AXE_TAGS)
        self.assertNotIn("error", answer, answer)
        return answer["violations"]

    def assert_accessible(self, driver, page, view):
        violations = self.axe_violations(driver, page)
        if violations:
            lines = [f"{len(violations)} WCAG 2.1 A/AA violation(s) in {view}:"]
            for rule in violations:
                lines.append(f"- {rule['id']} ({rule['impact']}): {rule['help']}")
                for node in rule["nodes"]:
                    lines.append(f"    {' > '.join(map(str, node['target']))}")
                    lines.extend(f"      {line}" for line in (node["summary"] or "").splitlines())
            self.fail("\n".join(lines))



class Accessibility(AxeChecks, PagesTest):
    """The pages as a screen reader and a keyboard meet them: axe-core's
    WCAG 2.1 A/AA rules run inside the real pages in every view and state the
    test can reach, and a walk through the settings with the keyboard alone."""

    def setUp(self):
        super().setUp()
        if not os.path.exists(AXE_SCRIPT):
            self.fail(f"{AXE_SCRIPT} is missing: run scripts/setup")
        add_stand_in_model(self.session, "base.en")

    def wait_recording(self, driver, recording):
        wait_until(lambda: self.status(driver)["recording"] == recording,
                   what="recording" if recording else "recording to end")

    def test_every_view_and_widget_state_passes_the_wcag_rules(self):
        driver = self.start()
        self.assertTrue(self.status(driver)["armed"], self.activity(driver))
        self.wait_widget(driver, "Ready", "live", True)
        self.assert_accessible(driver, "overlay.html", "the widget, ready")
        self.show_dashboard(driver)
        self.assert_accessible(driver, "index.html", "the main view, idle")

        # Dictating, with a transcript in the card and a phrase in it.
        self.program.answer("First phrase.")
        self.click(driver, "#mic")
        self.wait_recording(driver, True)
        self.wait_widget(driver, "Recording", "rec", True)
        self.assert_accessible(driver, "overlay.html", "the widget, recording")
        self.assert_accessible(driver, "index.html", "the main view, recording")
        self.speech.speak("Hello world")
        self.click(driver, "#mic")
        wait_until(lambda: self.text_of(driver, "#latest") == "First phrase.",
                   what="the transcript")
        self.program.answer("Second phrase.")
        self.click(driver, "#mic")
        self.wait_recording(driver, True)
        self.speech.speak("Hello world")
        self.assert_accessible(driver, "index.html", "the main view, recording with transcripts")
        self.click(driver, "#mic")
        wait_until(lambda: self.text_of(driver, "#latest") == "Second phrase.",
                   what="the second transcript")
        self.assert_accessible(driver, "index.html", "the main view with transcripts")

        # The settings with every card and every control shown: the sliders
        # of continuous mode, the cue controls, a replacement row, the log.
        self.click(driver, self.segment("Mode", "continuous"))
        self.open_settings(driver)
        self.click(driver, "#add-replacement")
        self.assertTrue(self.shown(driver, "#continuous-only"))
        self.assertTrue(self.shown(driver, "#cue-only"))
        self.assertTrue(self.shown(driver, "#activity-card"))
        self.assertTrue(self.shown(driver, "#delete-model"))
        self.assert_accessible(driver, "index.html", "the settings view")
        # A model that is not downloaded: its card offers the download.
        driver.execute("const select = document.getElementById('model-picker');"
                       "select.value = 'small';"
                       "select.dispatchEvent(new Event('change', {bubbles: true}));")
        wait_until(lambda: self.shown(driver, "#download-model"), what="the Download button")
        self.click(driver, "#hotkey-capture")
        self.assertEqual(self.text_of(driver, "#hotkey-capture"), "Press keys… Esc to cancel")
        self.assert_accessible(driver, "index.html",
                               "the settings view, a model to download, capturing a hotkey")
        self.desktop.run("xdotool", "key", "Escape")

        # The widget once dictation is off again, and with the engine stopped.
        self.assertEqual(driver.invoke("stop_listening"), {"ok": None})
        self.wait_widget(driver, "Ready", "idle", True)
        self.assert_accessible(driver, "overlay.html", "the widget, idle")
        self.assertEqual(driver.invoke("stop_engine"), {"ok": None})
        self.wait_widget(driver, "Off", "off", False)
        self.assert_accessible(driver, "overlay.html", "the widget, off")
        driver.switch_to_page("index.html")
        self.click(driver, "#settings-button")
        self.assert_accessible(driver, "index.html", "the main view, off")

    def focused(self, driver):
        """What has the focus: its id, else its tag and text."""
        return driver.execute(
            "const e = document.activeElement;"
            "return e.id || `${e.tagName.toLowerCase()}:${e.textContent.trim()}`;")

    def press(self, *keys):
        self.desktop.run("xdotool", "key", "--delay", "30", *keys)

    def move_focus(self, driver, key, condition, what, limit=60):
        """Presses `key` (Tab or shift+Tab) until the script `condition`,
        about document.activeElement as `e`, holds."""
        script = f"const e = document.activeElement; return !!({condition});"
        for _ in range(limit):
            if driver.execute(script):
                return
            self.press(key)
        self.fail(f"{key} never reached {what} (the focus is on {self.focused(driver)})")

    def test_the_settings_work_from_the_keyboard_alone(self):
        driver = self.start()
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        # From the settings button, which opens the view, to the end of the
        # view, the focus visits every control in the order they are shown.
        self.move_focus(driver, "Tab", "e.id === 'settings-button'", "the settings button")
        self.press("Return")
        wait_until(lambda: self.shown(driver, "#settings-view"), what="the settings view")
        self.assertEqual(self.focused(driver), "settings-button")
        driver.execute(
            "window.__focusWalk = [];"
            "document.addEventListener('focusin', (event) => {"
            "  if (document.getElementById('settings-view').contains(event.target))"
            "    window.__focusWalk.push(event.target);"
            "});")
        tabbable = ("[...document.querySelectorAll('#settings-view :is(button, input, select,"
                    "  textarea, [tabindex])')].filter((e) => e.tabIndex >= 0 && !e.disabled &&"
                    "  e.getClientRects().length > 0)")
        controls = driver.execute(f"return {tabbable}.length;")
        # Minimize, Close to tray and the status pill come first.
        self.press(*["Tab"] * (3 + controls))
        walk = driver.execute(
            "const all = [...document.querySelectorAll('#settings-view *')];"
            "const walk = window.__focusWalk;"
            "return {ids: walk.map((e) => e.id || e.tagName.toLowerCase()),"
            "        inOrder: walk.every((e, i) => i === 0 ||"
            "          all.indexOf(walk[i - 1]) < all.indexOf(e)),"
            f"        missed: {tabbable}.filter((e) => !walk.includes(e))"
            "          .map((e) => e.id || e.outerHTML.slice(0, 80))};")
        self.assertEqual(walk["missed"], [], walk["ids"])
        self.assertTrue(walk["inOrder"], walk["ids"])
        # The engine's place (this computer or a server) comes first, then the
        # model and the microphone.
        self.assertEqual(walk["ids"][:8], ["button", "button", "model-picker", "delete-model",
                                           "use-model-file", "open-models-folder", "microphone",
                                           "hotkey-capture"], walk["ids"])

        # A check box and a segmented control changed from the keyboard reach
        # the program.
        self.move_focus(driver, "shift+Tab",
                        "e.closest('.check')?.textContent.startsWith('Clean up')",
                        "the clean-up box")
        self.press("space")
        wait_until(lambda: driver.invoke("get_config")["ok"]["cleanup"] is False,
                   what="the clean-up box to reach the program")
        self.move_focus(driver, "shift+Tab", "e.dataset.value === 'type'", "the Type output")
        self.press("Return")
        wait_until(lambda: driver.invoke("get_config")["ok"]["output"] == "type",
                   what="the output to reach the program")

        # The hotkey: Tab leaves a capture without taking the key, Escape
        # cancels one, Ctrl+Shift+D is taken.
        self.move_focus(driver, "shift+Tab", "e.id === 'hotkey-capture'", "the hotkey button")
        self.assertEqual(driver.execute(
            "return document.activeElement.getAttribute('aria-label');"), "Global hotkey: F4")
        capturing = "Press keys… Esc to cancel"
        self.press("Return")
        wait_until(lambda: self.text_of(driver, "#hotkey-capture") == capturing,
                   what="capturing to start")
        # The language is fixed for an English-only model: Tab goes on to
        # the output.
        self.press("Tab")
        wait_until(lambda: self.focused(driver) == "button:Paste", what="Tab to move on")
        self.assertEqual(self.text_of(driver, "#hotkey-capture"), "F4")
        self.press("shift+Tab")
        self.assertEqual(self.focused(driver), "hotkey-capture")
        self.press("space")
        wait_until(lambda: self.text_of(driver, "#hotkey-capture") == capturing,
                   what="capturing to start again")
        self.press("Escape")
        wait_until(lambda: self.text_of(driver, "#hotkey-capture") == "F4",
                   what="Escape to cancel the capture")
        self.assertEqual(self.focused(driver), "hotkey-capture")
        self.press("Return")
        wait_until(lambda: self.text_of(driver, "#hotkey-capture") == capturing,
                   what="capturing to start once more")
        self.press("ctrl+shift+d")
        self.wait_activity(driver, lambda lines: lines[0] == "Hotkey set to Ctrl+Shift+D",
                           "the new hotkey to be set")
        self.assertEqual(self.stored(driver, HOTKEY_KEY), "CommandOrControl+Shift+D")
        self.assertEqual(driver.execute(
            "return document.getElementById('hotkey-capture').getAttribute('aria-label');"),
            "Global hotkey: Ctrl+Shift+D")
        self.assertEqual(self.focused(driver), "hotkey-capture")

        # Back in the main view, push-to-talk chosen and held with the space
        # bar on the microphone button.
        self.move_focus(driver, "shift+Tab", "e.id === 'settings-button'", "the settings button")
        self.press("Return")
        wait_until(lambda: self.shown(driver, "#main-view"), what="the main view")
        self.move_focus(driver, "Tab", "e.dataset.value === 'push_to_talk'", "Push-to-talk")
        self.press("Return")
        wait_until(lambda: driver.invoke("get_config")["ok"]["mode"] == "push_to_talk",
                   what="push-to-talk to reach the program")
        self.move_focus(driver, "Tab", "e.id === 'mic'", "the microphone button")
        self.desktop.run("xdotool", "keydown", "space")
        self.wait_recording(driver, True)
        self.assertEqual(driver.execute(
            "return document.getElementById('mic').getAttribute('aria-pressed');"), "true")
        self.desktop.run("xdotool", "keyup", "space")
        self.wait_recording(driver, False)
        self.assertTrue(self.status(driver)["armed"])


class KeyHolder:
    """Another X client holding a key grab on the root window, as a program
    that took the key for itself does, until closed."""

    def __init__(self, display, keysym):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.c_int]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        keycode = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(keysym.encode()))
        grab_mode_async = 1
        self.x11.XGrabKey(self.display, keycode, 0, self.x11.XDefaultRootWindow(self.display), 0,
                          grab_mode_async, grab_mode_async)
        self.x11.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


class Problems(AxeChecks, PagesTest):
    """Failures show where the user looks: on the widget, in the error tone
    with the whole story in its tooltip, and a click away from the place of
    the dashboard that mends them."""

    def engine_servers(self, driver):
        """The program's running whisper-server processes (the stand-in is
        a script, so its command line names it)."""
        return engine_processes(driver.program_pid())

    def test_an_engine_that_ends_by_itself_shows_on_the_widget(self):
        add_stand_in_model(self.session, "base.en")
        driver = self.start()
        self.wait_widget(driver, "Ready", "live", True)
        [server] = wait_until(lambda: self.engine_servers(driver), what="the engine's process")
        os.kill(server, signal.SIGKILL)
        killed = time.monotonic()
        self.wait_widget(driver, "Engine stopped", "error", False)
        print(f"\nthe widget showed the stopped engine {time.monotonic() - killed:.2f} s after "
              "the kill", file=sys.stderr)
        self.assertEqual(self.widget_title(driver),
                         "The speech engine stopped unexpectedly (killed by SIGKILL)\n"
                         "Click to fix it.")
        self.screenshot(driver, "widget-engine-stopped")
        self.assert_accessible(driver, "overlay.html", "the widget, engine stopped")

        # A click opens the main view, whose button turns dictation on again.
        self.open_settings(driver)
        driver.execute_async("deziv.window.close().then(arguments[0]);")
        self.wait_dashboard_hidden()
        self.click_widget()
        self.wait_dashboard_shown()
        driver.switch_to_page("index.html")
        wait_until(lambda: self.shown(driver, "#main-view"), what="the main view")
        self.click(driver, "#power")
        self.wait_widget(driver, "Ready", "live", True)

    def test_a_hotkey_held_by_another_client_at_start_shows_with_its_way_out(self):
        holder = KeyHolder(self.desktop.display, "F4")
        self.addCleanup(holder.close)
        add_stand_in_model(self.session, "base.en")
        driver = self.start()
        self.wait_widget(driver, "Hotkey taken", "error", False)
        self.assertEqual(self.widget_title(driver),
                         "The hotkey F4 is taken by another program — choose another key.\n"
                         "Click to fix it.")
        self.screenshot(driver, "widget-hotkey-taken")
        self.assert_accessible(driver, "overlay.html", "the widget, hotkey taken")
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        wait_until(lambda: self.shown(driver, "#setup-banner"), what="the setup banner")
        self.assertEqual(self.text_of(driver, "#setup-text"),
                         "The hotkey F4 is taken by another program — choose another key.")
        self.assertEqual(self.text_of(driver, "#setup-link"), "Choose another key →")
        # The main view does not offer the key it cannot have.
        self.assertFalse(self.shown(driver, "#hotkey-hint"))
        self.screenshot(driver, "dashboard-hotkey-taken")
        self.assert_accessible(driver, "index.html", "the main view, hotkey taken")

        # The widget's click leads to the hotkey, and another key mends it.
        driver.execute_async("deziv.window.close().then(arguments[0]);")
        self.wait_dashboard_hidden()
        self.click_widget()
        self.wait_dashboard_shown()
        driver.switch_to_page("index.html")
        wait_until(lambda: driver.execute(
            "return document.activeElement && document.activeElement.id === 'hotkey-capture';"),
            what="the focus on the hotkey")
        self.assertTrue(self.shown(driver, "#settings-view"))
        self.click(driver, "#hotkey-capture")
        self.desktop.run("xdotool", "key", "F9")
        self.wait_widget(driver, "Ready", "live", True)
        driver.switch_to_page("index.html")
        self.assertFalse(self.shown(driver, "#setup-banner"))
        self.click(driver, "#settings-button")
        self.assertEqual(driver.execute("return [...document.querySelectorAll('#hotkey-hint kbd')]"
                                        ".map(k => k.textContent);"), ["F9"])

    def pulse_command(self, command):
        subprocess.run(["bash", PULSE_SCRIPT, command, StandInTestCase.pulse_dir], check=True,
                       capture_output=True)

    def test_no_microphone_shows_on_the_widget_and_leads_to_the_microphone(self):
        add_stand_in_model(self.session, "base.en")
        driver = self.start()
        self.wait_widget(driver, "Ready", "live", True)
        # Plugged in again at the end, for the tests that follow.
        unplugged = set()

        def replug(microphone):
            if microphone in unplugged:
                self.pulse_command(f"replug-{microphone}")
                unplugged.discard(microphone)
        for microphone in ("mic", "headset"):
            self.pulse_command(f"unplug-{microphone}")
            unplugged.add(microphone)
            self.addCleanup(replug, microphone)
        self.wait_widget(driver, "No microphone", "error", False)
        self.assertEqual(self.widget_title(driver),
                         "No microphone detected — connect one to start dictating.\n"
                         "Click to fix it.")
        self.screenshot(driver, "widget-no-microphone")
        # The main view calls it by the same name.
        self.show_dashboard(driver)
        driver.switch_to_page("index.html")
        wait_until(lambda: self.text_of(driver, "#pill-text") == "No microphone",
                   what=f"the pill to say No microphone (now {self.text_of(driver, '#pill-text')})")
        self.assertEqual(self.text_of(driver, "#setup-text"),
                         "No microphone detected — connect one to start dictating.")
        self.assertEqual(self.text_of(driver, "#setup-link"), "Choose a microphone →")

        driver.execute_async("deziv.window.close().then(arguments[0]);")
        self.wait_dashboard_hidden()
        self.click_widget()
        self.wait_dashboard_shown()
        driver.switch_to_page("index.html")
        wait_until(lambda: driver.execute(
            "return document.activeElement && document.activeElement.id === 'microphone';"),
            what="the focus on the microphone drop-down")
        replug("mic")
        self.wait_widget(driver, "Ready", "live", True)

    def test_a_model_file_the_engine_cannot_load_shows_on_the_model_card(self):
        add_stand_in_model(self.session, "base.en")
        self.program.fail_engine_starts(0.2)
        driver = self.start()
        self.wait_widget(driver, "Engine stopped", "error", False)
        self.click_widget()
        self.wait_dashboard_shown()
        driver.switch_to_page("index.html")
        wait_until(lambda: self.shown(driver, "#model-failure"), what="the model card's failure")
        self.assertEqual(self.text_of(driver, "#model-failure"),
                         "The engine couldn't load this model file: error: failed to initialize "
                         "whisper context. Delete it and download it again.")
        self.assertTrue(self.shown(driver, "#delete-model"))
        self.screenshot_model_card(driver, "model-unloadable")
        self.assert_accessible(driver, "index.html", "the settings view, a model it cannot load")

    def test_every_text_of_the_widget_fits_the_pill(self):
        """The states no test reaches for long enough, drawn with the pill's
        own rules: each text at its tone, with the meter where it shows."""
        driver = self.start()
        driver.switch_to_page("overlay.html")
        for text, tone, bars in [
                ("Off", "off", False), ("Starting…", "busy", False), ("Ready", "live", True),
                ("Recording", "rec", True), ("Transcribing", "busy", False),
                ("Downloading…", "busy", False), ("Downloading 100%", "busy", False),
                ("Engine stopped", "error", False), ("No microphone", "error", False),
                ("Hotkey taken", "error", False), ("Hotkey invalid", "error", False),
                ("Download failed", "error", False)]:
            driver.execute(
                "const pill = document.getElementById('pill');"
                "document.getElementById('label').textContent = arguments[0];"
                "pill.dataset.tone = arguments[1];"
                "pill.querySelector('.meter').hidden = !arguments[2];", text, tone, bars)
            self.assert_widget_text_fits(driver)
            self.screenshot(driver, f"widget-text-{text.rstrip('…%').replace(' ', '-').lower()}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--pulse-dir", default=os.environ.get("DEZIV_PULSE_DIR"))
    parser.add_argument("--artifacts")
    options, rest = parser.parse_known_args()
    BINARY = os.path.realpath(options.binary)
    StandInTestCase.pulse_dir = options.pulse_dir
    ARTIFACTS = options.artifacts
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    require_free_engine_ports()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
