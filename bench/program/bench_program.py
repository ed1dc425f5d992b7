#!/usr/bin/env python3
"""The whole program's figures, each beside a reference measured in the same
run: added latency of a dictated phrase (with the local engine and with a
remote one over TLS on loopback), cue latency, idle CPU, memory, start-up and
the model verifier's SHA-256. scripts/bench runs it; it prints
one table and writes the same figures as JSON.

The program runs on a private X11 desktop with the test PulseAudio daemon
(its microphone plays speech made with espeak-ng; its speakers' monitor is
recorded) and a stand-in recognition server that answers at once. For
the added latency on a wlroots compositor it runs a second time with its
windows on the same desktop and its text output on a headless sway, into
the same text window running natively there. For the remote engine it runs
once more with the suite's stand-in speech server on another port, over TLS
with a certificate authority of its own. The floor for idle CPU,
memory and start-up is deziv_floor_pages: the same two pages in WebKitGTK
windows of the same sizes with nothing behind them.

Everything is printed, nothing asserted: the machine is shared and its
figures are noisy, which is why each one stands beside its reference."""

import argparse
import array
import http.client
import io
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "harness-x11"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "harness-wayland"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from sway_session import SwaySession  # noqa: E402
from x11_session import (UserSession, WebDriver, X11Desktop, children_by_parent,  # noqa: E402
                         free_port, stop_process, wait_until)
from stand_in import StandInProgram, add_stand_in_model, pulse_env  # noqa: E402

RATE = 48000
CHANNELS = 2
PASTE_PAUSE_S = 0.090  # the program's pause between the clipboard and the paste keys
AUDIO_PERIOD_S = 0.010  # one delivery of the microphone
PHRASE_S = 3.0
# The phrases dictated before the memory growth's first reading: the first
# recording makes what every later one reuses (the widget's recording
# animation and meter layers, the handlers' compiled code, the capture
# buffers), which is no growth.
WARM_UP_PHRASES = 5
# The dashboard's transcript history: at most this many entries, newest first.
HISTORY_LIMIT = 200
FULL_HISTORY_SCRIPT = """
const [count, text] = arguments;
const now = Date.now();
localStorage.setItem('zelvik-voice-history', JSON.stringify(
    Array.from({length: count}, (_, i) => ({text, when: now - (i + 1) * 15000}))));
"""
TARGET_TITLE = "Dictation target"
TEXT_WINDOW_APP_ID = "deziv_text_window"
ANSWER = "Hello world."
MODEL = "base.en"
# A sample of the speakers' monitor above this (16-bit) is sound.
LOUD = 64
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
STAND_IN_SPEECH_SERVER = os.path.join(HERE, "..", "..", "tests", "support",
                                      "stand_in_speech_server.py")


# ---------------------------------------------------------------- processes

def descendants(pid):
    """`pid` and every process below it."""
    children = children_by_parent()
    tree, pending = [], [pid]
    while pending:
        current = pending.pop()
        tree.append(current)
        pending.extend(children.get(current, []))
    return tree


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as text:
            return text.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def cpu_ticks(pid):
    """User and system time of a process, all its threads, in clock ticks."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return None


def idle_cpu_percent(pid, seconds):
    """CPU time of the whole tree under `pid` over `seconds`, as a
    percentage of one core. Processes present at the start and the end
    count; one that ends in between loses its share."""
    before = {p: cpu_ticks(p) for p in descendants(pid)}
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    used = 0
    for p in descendants(pid):
        now = cpu_ticks(p)
        if now is None:
            continue
        used += now - (before.get(p) or 0)
    return 100.0 * used / CLOCK_TICKS / elapsed


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss_mib(pid, leave_out=("whisper-server",)):
    """Proportional set size of the tree under `pid`, without the processes
    whose command line holds one of `leave_out`."""
    total = sum(pss_kib(p) for p in descendants(pid)
                if not any(word in cmdline(p) for word in leave_out))
    return total / 1024.0


def own_kib(pid):
    """The anonymous and shared memory of a process, as its proportional
    share: what its own allocations hold. Pages of mapped files (libraries,
    fonts) are left out: their share moves with every other process on the
    machine that maps the same files, by tens of MiB on a busy machine."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith(("Pss_Anon:", "Pss_Shmem:")):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def tree_own_mib(pid, leave_out=("whisper-server",)):
    """own_kib of the tree under `pid`, as tree_pss_mib counts it."""
    total = sum(own_kib(p) for p in descendants(pid)
                if not any(word in cmdline(p) for word in leave_out))
    return total / 1024.0


# ---------------------------------------------------------------- sound

class MonitorRecorder:
    """Records the speakers' monitor all the time and notes when each block
    of it arrived, so that the first sound after a moment can be timed."""

    BLOCK_FRAMES = 240

    def __init__(self, pulse):
        self.process = subprocess.Popen(
            ["parec", "--device=deziv_speakers.monitor", "--raw", "--format=s16le",
             f"--rate={RATE}", f"--channels={CHANNELS}", "--latency-msec=5"],
            env=dict(os.environ, **pulse), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lock = threading.Lock()
        # (estimated time of the block's first loud sample) for each loud block.
        self.loud = []
        self.last_loud = 0.0
        self.blocks = 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.process.stdout.fileno()
        frame_bytes = 2 * CHANNELS
        pending = b""
        while True:
            data = os.read(fd, self.BLOCK_FRAMES * frame_bytes)
            arrived = time.monotonic()
            if not data:
                return
            pending += data
            usable = len(pending) // 2 * 2
            samples = array.array("h", pending[:usable])
            pending = pending[usable:]
            first = None
            if samples and (max(samples) > LOUD or min(samples) < -LOUD):
                first = next(i for i, s in enumerate(samples) if s > LOUD or s < -LOUD)
            with self.lock:
                self.blocks += 1
                if first is not None:
                    frames_after = (len(samples) - first) // CHANNELS
                    at = arrived - frames_after / RATE
                    self.loud.append(at)
                    self.last_loud = arrived

    def wait_quiet(self, seconds=0.3):
        """Waits until the monitor has been silent for `seconds`."""
        wait_until(lambda: self.blocks > 0 and time.monotonic() - self.last_loud > seconds,
                   what="the speakers to fall silent")

    def first_sound_after(self, moment, timeout=10.0):
        def find():
            with self.lock:
                return next((at for at in self.loud if at > moment), None)
        return wait_until(find, timeout=timeout, interval=0.01, what="a sound on the speakers")

    def close(self):
        stop_process(self.process)


class ReferencePlayer:
    """The least a program can do to play a short sound on the speakers: a
    new low-latency stream that is handed a click as it starts (pacat,
    started afresh for each click)."""

    def __init__(self, pulse, folder):
        self.env = dict(os.environ, **pulse)
        self.click_file = os.path.join(folder, "click.raw")
        click = array.array("h", [8000] * (RATE // 100 * CHANNELS))
        with open(self.click_file, "wb") as out:
            out.write(click.tobytes() + bytes(RATE // 10 * CHANNELS * 2))

    def click(self):
        """Plays the click; returns the moment the player was started."""
        with open(self.click_file, "rb") as source:
            started = time.monotonic()
            subprocess.run(
                ["pacat", "--playback", "--raw", "--format=s16le", f"--rate={RATE}",
                 f"--channels={CHANNELS}", "--latency-msec=10", "--device=deziv_speakers"],
                env=self.env, stdin=source, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, check=True, timeout=30)
        return started


def make_phrase(folder):
    """Speech of exactly PHRASE_S seconds at 48 kHz, mono."""
    words = os.path.join(folder, "words.wav")
    phrase = os.path.join(folder, "phrase.wav")
    subprocess.run(["espeak-ng", "-w", words, "The quick brown fox jumps over the lazy dog"],
                   check=True)
    subprocess.run(["sox", "-V1", words, "-r", str(RATE), "-c", "1", "-b", "16", phrase,
                    "pad", "0", str(PHRASE_S), "trim", "0", str(PHRASE_S)], check=True)
    return phrase


def request_body(phrase):
    """The stand-in engine's form with the phrase as a 16 kHz WAV."""
    resampled = phrase + ".16k.wav"
    subprocess.run(["sox", phrase, "-r", "16000", resampled], check=True)
    with open(resampled, "rb") as wav:
        audio = wav.read()
    boundary = "benchboundary"
    body = io.BytesIO()
    for name, value in (("response_format", "text"), ("temperature", "0.0"), ("language", "en")):
        body.write(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'
                   f"{value}\r\n".encode())
    body.write(f'--{boundary}\r\nContent-Disposition: form-data; name="file"; '
               f'filename="audio.wav"\r\nContent-Type: audio/wav\r\n\r\n'.encode())
    body.write(audio + f"\r\n--{boundary}--\r\n".encode())
    return body.getvalue(), f"multipart/form-data; boundary={boundary}"


def localhost_request_s(port, body, content_type):
    start = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("POST", "/inference", body, {"Content-Type": content_type})
    answer = connection.getresponse().read()
    connection.close()
    if answer.decode() != ANSWER:
        raise RuntimeError(f"the stand-in engine answered {answer!r}")
    return time.monotonic() - start


# ---------------------------------------------------------------- pages

FIRST_STATUS_SCRIPT = (
    "const mark = performance.getEntriesByName('deziv-first-status')[0];"
    "return mark ? performance.timeOrigin + mark.startTime : null;")


# Starts or ends a recording as the dashboard's microphone button does, and
# answers when the page asked, in milliseconds since the epoch, so that the
# WebDriver request before it and the reply after it count for nothing.
PTT_SET_SCRIPT = (
    "const done = arguments[arguments.length - 1];"
    "const asked = performance.timeOrigin + performance.now();"
    "deziv.invoke('ptt_set', {active: arguments[0]}).then("
    "  () => done({ok: asked}), (error) => done({error: error}));")


def first_status_times(driver):
    """When each page first knew the dictation state, in seconds since the epoch."""
    times = []
    for page in ("index.html", "overlay.html"):
        driver.switch_to_page(page)
        times.append(driver.wait_for_script(FIRST_STATUS_SCRIPT,
                                            what=f"{page}'s first status") / 1000.0)
    return times


# ---------------------------------------------------------------- the run

class Bench:
    def __init__(self, options):
        self.options = options
        self.figures = {}
        self.notes = []

    def figure(self, key, label, unit, value, reference, reference_label, goal=None,
               goal_kind=None):
        """goal_kind: "abs" (value <= goal), "ratio" (value / reference <= goal)
        or "diff" (value within goal of reference, either way)."""
        self.figures[key] = {"label": label, "unit": unit, "value": value,
                             "reference": reference, "reference_label": reference_label,
                             "goal": goal, "goal_kind": goal_kind}
        difference = (f", difference {value - reference:+.1f} {unit}"
                      if goal_kind == "diff" else "")
        print(f"  {label}: {format_value(value, unit)} "
              f"(reference {format_value(reference, unit)}{difference})", flush=True)

    def run(self):
        folder = self.folder = tempfile.mkdtemp(prefix="deziv-bench-")
        self.pulse = pulse_env(self.options.pulse_dir)
        with X11Desktop() as desktop:
            self.desktop = desktop
            self.phrase = make_phrase(folder)
            self.measure_floor()
            self.measure_program()
        self.measure_sha256()
        return self.figures

    # -- the floor

    def launch_floor(self, session):
        started = time.time()
        floor = subprocess.Popen([self.options.floor], env=session.env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = floor.stdout.readline()
        loaded = time.time()
        if line.strip() != "loaded":
            stop_process(floor)
            raise RuntimeError("the floor program did not load its pages")
        return floor, loaded - started

    def measure_floor(self):
        print("The floor (the two pages alone)…", flush=True)
        with UserSession(self.desktop) as session:
            # The first launch fills the system's caches for both contenders.
            floor, _ = self.launch_floor(session)
            stop_process(floor)
            times = []
            for _ in range(self.options.startup_runs):
                floor, seconds = self.launch_floor(session)
                times.append(seconds)
                stop_process(floor)
            self.floor_startup = statistics.median(times)
            floor, _ = self.launch_floor(session)
            try:
                time.sleep(self.options.settle)
                self.floor_pss = tree_pss_mib(floor.pid)
                self.floor_cpu = idle_cpu_percent(floor.pid, self.options.idle_seconds)
            finally:
                stop_process(floor)
        print(f"  start-up {self.floor_startup * 1000:.0f} ms, memory {self.floor_pss:.1f} MiB, "
              f"idle CPU {self.floor_cpu:.2f} %", flush=True)

    # -- the program

    def launch_program(self, session, program, **extra_env):
        """The program with automation on its own inspector address and
        these variables added to its environment; returns the process, its
        driver and its start-up time."""
        inspector = f"127.0.0.1:{free_port()}"
        started = time.time()
        process = self.start_program(session, program, ZELVIK_DEZIV_AUTOMATION="1",
                                     WEBKIT_INSPECTOR_SERVER=inspector, **extra_env)
        driver = WebDriver(session, target=inspector).__enter__()
        startup = max(first_status_times(driver)) - started
        return process, driver, startup

    def start_program(self, session, program, **extra_env):
        """The program on the test sound server with the stand-in engine's
        answer and these variables added to its environment, its output
        added to the session's program.log."""
        env = session.env({
            "PULSE_SERVER": self.pulse["PULSE_SERVER"],
            "DEZIV_FAKE_ANSWER_FILE": program.answer_file,
            **extra_env,
        })
        with open(session.path("program.log"), "a") as log:
            return subprocess.Popen([program.binary], env=env, stdout=log,
                                    stderr=subprocess.STDOUT)

    def measure_program(self):
        print("The program…", flush=True)
        with UserSession(self.desktop) as session:
            add_stand_in_model(session, MODEL)
            program = StandInProgram(session, self.options.binary, self.pulse)
            program.answer(ANSWER)
            times = []
            for run in range(self.options.startup_runs + 1):
                process, driver, seconds = self.launch_program(session, program)
                if run > 0:  # the first launch fills the caches, as the floor's did
                    times.append(seconds)
                if run < self.options.startup_runs:
                    driver.__exit__(None, None, None)
                    stop_process(process)
            try:
                self.figure("startup_ms", "start-up to both pages' first status", "ms",
                            statistics.median(times) * 1000, self.floor_startup * 1000,
                            "floor: both pages loaded", 1.3, "ratio")
                self.measure_running_program(session, program, process, driver)
            finally:
                driver.__exit__(None, None, None)
                stop_process(process)
            self.measure_memory_growth(session, program)
            self.measure_sway(session, program)
            self.measure_remote(session, program)

    def invoke(self, driver, name, args=None):
        answer = driver.invoke(name, args)
        if "ok" not in answer:
            raise RuntimeError(f"{name} failed: {answer}")
        return answer["ok"]

    def measure_running_program(self, session, program, process, driver):
        driver.wait_for_dashboard_startup()
        self.invoke(driver, "stop_listening")
        config = self.invoke(driver, "get_config")
        config.update(mode="toggle", output="paste", language="en")
        self.invoke(driver, "set_config", {"config": config})

        time.sleep(self.options.settle)
        self.figure("memory_mib", "memory (PSS, program + web processes)", "MiB",
                    tree_pss_mib(process.pid), self.floor_pss, "floor", 1.1, "ratio")
        # Dictation off as the dashboard's power button leaves it: no
        # microphone and no engine.
        self.invoke(driver, "stop_engine")
        time.sleep(self.options.settle)
        self.figure("idle_cpu_off_pct", "idle CPU, dictation off", "%",
                    idle_cpu_percent(process.pid, self.options.idle_seconds), self.floor_cpu,
                    "floor", 0.2, "abs")
        # The engine loaded but the microphone closed, as the hotkey leaves
        # continuous mode; the dashboard counts this as on and keeps looking
        # for device changes.
        self.invoke(driver, "start_engine", {"modelId": MODEL})
        time.sleep(self.options.settle)
        self.figure("idle_cpu_paused_pct", "idle CPU, engine loaded, not listening", "%",
                    idle_cpu_percent(process.pid, self.options.idle_seconds), self.floor_cpu,
                    "floor")
        self.invoke(driver, "start_listening")
        time.sleep(self.options.settle)
        self.figure("idle_cpu_armed_pct", "idle CPU, armed in silence", "%",
                    idle_cpu_percent(process.pid, self.options.idle_seconds), self.floor_cpu,
                    "floor", 2.0, "abs")
        self.measure_latencies(session, process, driver)

    def measure_memory_growth(self, session, program):
        """The program as a user runs it, without automation (under which
        the pages keep every event for the tests, and each question the
        bench asks is a call of its own): the settings of the latency phase,
        the dashboard hidden, and phrases dictated with the hotkey into the
        text window."""
        # A user who dictates all day has the whole transcript history on the
        # dashboard: the list filling up to its limit is no growth.
        process, driver, _ = self.launch_program(session, program)
        try:
            driver.wait_for_dashboard_startup()
            driver.switch_to_page("index.html")
            driver.execute(FULL_HISTORY_SCRIPT, HISTORY_LIMIT, ANSWER)
            page = driver.execute("return Object.fromEntries(Object.entries(localStorage));")
            wait_until(lambda: session.stored_page_items() == page,
                       what="the full transcript history on disk")
        finally:
            driver.__exit__(None, None, None)
            stop_process(process)
        process = self.start_program(session, program)
        monitor = MonitorRecorder(self.pulse)
        window = None
        try:
            # The stored settings start the engine and arm dictation.
            wait_until(lambda: any("whisper-server" in cmdline(p)
                                   for p in descendants(process.pid)),
                       timeout=60, what="the program to start its engine")
            window, received = self.open_target(session)
            time.sleep(self.options.settle)
            # Read after the warm-up, half-way and at the end. The figure is
            # the lower of the two halves' rates: the widget's web process
            # takes about 10 MiB once more, in its threads' malloc arenas, at
            # a moment of its own (within the first 80 phrases), which would
            # read as growth in whichever half it falls; growth that goes on
            # shows in both.
            phrases = 3 * self.options.phrases
            warm_up = min(WARM_UP_PHRASES, phrases - 2)
            middle = (warm_up + phrases) // 2
            readings = {}
            for phrase in range(phrases + 1):
                if phrase in (warm_up, middle, phrases):
                    time.sleep(self.options.settle)
                    readings[phrase] = tree_own_mib(process.pid)
                if phrase < phrases:
                    self.dictate_with_hotkey(monitor, received)
            rates = [(readings[end] - readings[start]) * 100 / (end - start)
                     for start, end in ((warm_up, middle), (middle, phrases))]
            self.notes.append("memory growth per 100 phrases in the two halves: "
                              + ", ".join(f"{rate:.1f} MiB" for rate in rates))
            self.figure("memory_growth_mib_per_100_phrases",
                        "memory growth per 100 phrases (program + web processes, own memory)", "MiB",
                        min(rates), 0, "flat", 5, "abs")
        finally:
            if window:
                window.terminate()
                window.wait(timeout=20)
            monitor.close()
            stop_process(process)

    def speak_phrase(self):
        """Plays the phrase into the test microphone, to its end."""
        subprocess.run(["paplay", "--device=deziv_mic_feed", self.phrase],
                       env=dict(os.environ, **self.pulse), check=True, timeout=60)

    def dictate_with_hotkey(self, monitor, received):
        """One phrase with no automation to ask the program: the start cue
        tells that the recording began, the text in the window that it was
        delivered."""
        self.focus_target()
        monitor.wait_quiet()
        monitor.first_sound_after(self.press_f4())
        self.speak_phrase()
        size = os.path.getsize(received)
        self.press_f4()
        wait_until(lambda: os.path.getsize(received) > size, what="the text in the window")
        # The keys of the paste are let go a moment after the text arrived.
        time.sleep(0.5)

    def open_target(self, session):
        received = session.path("received.txt")
        window = subprocess.Popen([self.options.text_window, TARGET_TITLE, received],
                                  env=session.env(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        info = wait_until(lambda: self.desktop.viewable_window(TARGET_TITLE),
                          what="the text window")
        self.target_id = str(info["id"])
        self.focus_target()
        return window, received

    def focus_target(self):
        self.desktop.run("xdotool", "windowactivate", "--sync", self.target_id)
        wait_until(lambda: self.desktop.run("xdotool", "getactivewindow").strip() ==
                   self.target_id, what="the text window to have the focus")

    def press_f4(self):
        """Presses and releases F4; returns the moment the press was sent."""
        self.desktop.run("xdotool", "keydown", "F4")
        pressed = time.monotonic()
        self.desktop.run("xdotool", "keyup", "F4")
        return pressed

    def ptt_set(self, driver, active):
        """Starts or ends the recording from the page; returns the moment
        the page asked, on time.monotonic()'s clock."""
        sent = time.monotonic()
        answer = driver.execute_async(PTT_SET_SCRIPT, active)
        replied = time.monotonic()
        if "ok" not in answer:
            raise RuntimeError(f"ptt_set failed: {answer}")
        asked = answer["ok"] / 1000.0 - time.time() + time.monotonic()
        # The page's clock and ours may disagree a little; the page asked
        # between the request and its reply whatever they say.
        return min(max(asked, sent), replied)

    def dictate(self, driver, received, stop):
        """One phrase into the recording that has begun: plays it into the
        microphone, ends the recording with `stop` (which returns the moment
        it did) and returns the added latency of its text in `received`."""
        wait_until(lambda: self.invoke(driver, "status")["recording"], what="recording")
        self.speak_phrase()
        size = os.path.getsize(received)
        stopped = stop()
        arrived = wait_until(lambda: os.path.getsize(received) > size and time.monotonic(),
                             interval=0.001, what="the text in the window")
        wait_until(lambda: not self.invoke(driver, "status")["busy"],
                   what="the delivery to end")
        return arrived - stopped - PASTE_PAUSE_S

    def dictate_from_page(self, driver, received):
        """One phrase begun and ended from the page (see measure_sway)."""
        self.ptt_set(driver, True)
        return self.dictate(driver, received, lambda: self.ptt_set(driver, False))

    def measure_latencies(self, session, process, driver):
        monitor = MonitorRecorder(self.pulse)
        reference = ReferencePlayer(self.pulse, self.folder)
        window, received = self.open_target(session)
        try:
            added, cues, clicks = [], [], []
            for phrase in range(self.options.phrases):
                # The reference: a click from a new low-latency stream.
                monitor.wait_quiet()
                requested = reference.click()
                clicks.append(monitor.first_sound_after(requested) - requested)

                monitor.wait_quiet()
                pressed = self.press_f4()
                cues.append(monitor.first_sound_after(pressed) - pressed)
                added.append(self.dictate(driver, received, self.press_f4))
            # The reference of the figure on sway, where the hotkey cannot
            # be pressed the same way.
            page_added = [self.dictate_from_page(driver, received)
                          for _ in range(self.options.phrases)]
            phrases = len(added) + len(page_added)
            with open(received, encoding="utf-8") as text:
                delivered = text.read()
            if delivered != ANSWER * phrases:
                self.notes.append(f"the text window received {delivered!r}")
        finally:
            window.terminate()
            window.wait(timeout=20)
            monitor.close()

        port = self.engine_port(process.pid)
        body, content_type = request_body(self.phrase)
        requests = [localhost_request_s(port, body, content_type)
                    for _ in range(self.options.phrases)]
        floor = AUDIO_PERIOD_S + statistics.median(requests)
        self.figure("added_latency_median_ms", "added latency, median", "ms",
                    statistics.median(added) * 1000, floor * 1000,
                    "one audio period + a localhost request", 30, "abs")
        self.figure("added_latency_worst_ms", "added latency, worst", "ms",
                    max(added) * 1000, (AUDIO_PERIOD_S + max(requests)) * 1000,
                    "one audio period + the slowest request")
        self.page_added = page_added
        self.local_added = added
        self.figure("added_latency_page_median_ms",
                    "added latency, ended from the page, median", "ms",
                    statistics.median(page_added) * 1000, statistics.median(added) * 1000,
                    "ended by the hotkey")
        self.figure("cue_latency_median_ms", "cue latency, median", "ms",
                    statistics.median(cues) * 1000, statistics.median(clicks) * 1000,
                    "a click from a new pacat stream", 40, "abs")
        self.figure("cue_latency_worst_ms", "cue latency, worst", "ms",
                    max(cues) * 1000, max(clicks) * 1000, "a click from a new pacat stream")

    def measure_sway(self, session, program):
        """The added latency with the program's text output on a headless
        sway, into the text window running natively there, beside the same
        phrases on X11.

        On sway the program grabs no key (sway offers no global shortcuts),
        so the recording is begun and ended from the page with ptt_set, on
        X11 as well for the reference. Its moment is taken in the page right
        before the command, a step away from where the X11 grab hands a key
        press to the program. sway's own binding would instead run the
        program's launch action (`zelvik-deziv --ptt-release`), and since
        sway runs as another user the bench would have to follow its binding
        events and launch that itself: a new process that forwards its
        command line to the running one over the session bus, whose
        start-up would outweigh the delivery being measured."""
        print("The program typing into headless sway…", flush=True)
        sway = SwaySession()
        try:
            process, driver, _ = self.launch_program(session, program,
                                                     WAYLAND_DISPLAY=sway.socket)
            try:
                driver.wait_for_dashboard_startup()
                self.invoke(driver, "stop_listening")
                config = self.invoke(driver, "get_config")
                config.update(mode="toggle", output="paste", language="en")
                self.invoke(driver, "set_config", {"config": config})
                self.invoke(driver, "start_engine", {"modelId": MODEL})
                self.invoke(driver, "start_listening")
                received = session.path("received-sway.txt")
                sway.start([self.options.text_window, TARGET_TITLE, received])
                wait_until(lambda: sway.focused_app_id() == TEXT_WINDOW_APP_ID,
                           what="the text window on sway to have the focus")
                wait_until(lambda: os.path.exists(received), what="the text window to start")
                added = [self.dictate_from_page(driver, received)
                         for _ in range(self.options.phrases)]
                with open(received, encoding="utf-8") as text:
                    delivered = text.read()
                if delivered != ANSWER * self.options.phrases:
                    self.notes.append(f"the text window on sway received {delivered!r}")
            finally:
                driver.__exit__(None, None, None)
                stop_process(process)
        finally:
            sway.close()
        self.figure("added_latency_sway_median_ms", "added latency on headless sway, median",
                    "ms", statistics.median(added) * 1000,
                    statistics.median(self.page_added) * 1000, "X11, ended the same way", 10,
                    "diff")
        self.figure("added_latency_sway_worst_ms", "added latency on headless sway, worst", "ms",
                    max(added) * 1000, max(self.page_added) * 1000, "X11, ended the same way")

    def measure_remote(self, session, program):
        """The added latency with the remote engine: the suite's stand-in
        speech server (tests/support/stand_in_speech_server.py) on a free
        port of 127.0.0.1, over TLS with its own certificate authority as
        remoteCaFile, answering at once like the local stand-in; the same
        phrases ended by the hotkey, beside the local engine's. Both servers
        are Python's http.server, so what remains is the program's remote
        path: the TLS connection (kept between phrases) and the request."""
        print("The program with the remote engine over TLS on loopback…", flush=True)
        folder = tempfile.mkdtemp(prefix="deziv-bench-remote-")
        server = subprocess.Popen(
            [sys.executable, STAND_IN_SPEECH_SERVER, folder, "--answer", ANSWER],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = int(server.stdout.readline())
            # The session's proxy refuses everything; the server is on this
            # machine.
            process, driver, _ = self.launch_program(session, program,
                                                     no_proxy="127.0.0.1,localhost")
            window = None
            try:
                driver.wait_for_dashboard_startup()
                self.invoke(driver, "stop_engine")
                config = self.invoke(driver, "get_config")
                config.update(mode="toggle", output="paste", language="en",
                              engineLocation="remote", remoteUrl=f"https://127.0.0.1:{port}",
                              remoteApi="whisper-server",
                              remoteCaFile=os.path.join(folder, "ca.pem"))
                self.invoke(driver, "set_config", {"config": config})
                self.invoke(driver, "start_listening")
                window, received = self.open_target(session)
                added = []
                for _ in range(self.options.phrases):
                    self.press_f4()
                    added.append(self.dictate(driver, received, self.press_f4))
                with open(received, encoding="utf-8") as text:
                    delivered = text.read()
                if delivered != ANSWER * self.options.phrases:
                    self.notes.append(f"the text window (remote engine) received {delivered!r}")
            finally:
                if window is not None:
                    window.terminate()
                    window.wait(timeout=20)
                driver.__exit__(None, None, None)
                stop_process(process)
        finally:
            stop_process(server)
        self.figure("added_latency_remote_median_ms",
                    "added latency, remote engine over TLS on loopback, median", "ms",
                    statistics.median(added) * 1000, statistics.median(self.local_added) * 1000,
                    "the local engine's path", 10, "diff")
        self.figure("added_latency_remote_worst_ms",
                    "added latency, remote engine over TLS on loopback, worst", "ms",
                    max(added) * 1000, max(self.local_added) * 1000, "the local engine's path")

    def engine_port(self, program_pid):
        for pid in descendants(program_pid):
            words = cmdline(pid).split()
            if "whisper-server" in " ".join(words) and "--port" in words:
                return int(words[words.index("--port") + 1])
        raise RuntimeError("the program runs no recognition server")

    # -- the verifier

    def measure_sha256(self):
        print("SHA-256 of 500 MB…", flush=True)
        out = tempfile.NamedTemporaryFile(suffix=".json", delete=False)
        out.close()
        try:
            subprocess.run([self.options.sha256_bench, f"--benchmark_out={out.name}",
                            "--benchmark_out_format=json"], check=True,
                           stdout=subprocess.DEVNULL)
            with open(out.name) as results:
                runs = {run["name"]: run for run in json.load(results)["benchmarks"]}
        finally:
            os.unlink(out.name)
        ours = runs["BM_Sha256File/iterations:3/real_time"]["real_time"]
        theirs = runs["BM_Sha256sum/iterations:3/real_time"]["real_time"]
        self.figure("sha256_500mb_ms", "SHA-256 of 500 MB by the verifier", "ms", ours, theirs,
                    "sha256sum", 1.1, "ratio")


# ---------------------------------------------------------------- report

def format_value(value, unit):
    if value is None:
        return "—"
    if unit == "%":
        return f"{value:.2f} %"
    if unit == "MiB":
        return f"{value:.1f} MiB"
    return f"{value:.0f} {unit}" if abs(value) >= 100 else f"{value:.1f} {unit}"


def verdict(figure):
    goal, kind = figure.get("goal"), figure.get("goal_kind")
    if goal is None or figure["value"] is None:
        return ""
    if kind == "ratio":
        if not figure["reference"]:
            return ""
        ratio = figure["value"] / figure["reference"]
        return f"≤ {goal}× ref: " + ("met" if ratio <= goal else "MISSED")
    if kind == "diff":
        if figure["reference"] is None:
            return ""
        difference = figure["value"] - figure["reference"]
        return (f"within {goal:g} {figure['unit']} of ref ({difference:+.1f}): "
                + ("met" if abs(difference) <= goal else "MISSED"))
    return f"≤ {goal:g} {figure['unit']}: " + ("met" if figure["value"] <= goal else "MISSED")


def table(figures, earlier=None):
    """The figures as a Markdown table; with `earlier`, a column for them."""
    header = ["figure", "ours", "reference", "ratio", "goal"]
    if earlier:
        header.insert(2, "earlier")
    rows = [header, ["---"] * len(header)]
    for key, figure in figures.items():
        unit = figure["unit"]
        ratio = (f"{figure['value'] / figure['reference']:.2f}×"
                 if figure["reference"] and figure["value"] is not None else "—")
        row = [figure["label"], format_value(figure["value"], unit),
               f"{format_value(figure['reference'], unit)} ({figure['reference_label']})",
               ratio, verdict(figure)]
        if earlier:
            old = earlier.get(key)
            row.insert(2, format_value(old["value"], unit) if old else "—")
        rows.append(row)
    return "\n".join("| " + " | ".join(row) + " |" for row in rows)


def machine():
    try:
        with open("/proc/cpuinfo") as info:
            model = next(line.split(":", 1)[1].strip() for line in info
                         if line.startswith("model name"))
    except (OSError, StopIteration):
        model = "unknown processor"
    return f"{model}, {os.cpu_count()} cores"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--text-window", required=True)
    parser.add_argument("--sha256-bench", required=True)
    parser.add_argument("--pulse-dir", required=True)
    parser.add_argument("--idle-seconds", type=float, default=60.0)
    parser.add_argument("--phrases", type=int, default=20)
    parser.add_argument("--startup-runs", type=int, default=3)
    # The pages' start-up animations (the widget's intro pulses for 2.8 s)
    # and WebKit's first compositing passes end well within 10 s.
    parser.add_argument("--settle", type=float, default=10.0,
                        help="seconds to wait before measuring memory and idle CPU")
    parser.add_argument("--output", required=True, help="where to write the JSON")
    parser.add_argument("--compare", help="an earlier JSON file to show beside")
    options = parser.parse_args()
    options.binary = os.path.realpath(options.binary)

    earlier = None
    if options.compare:
        with open(options.compare) as old:
            earlier = json.load(old)["figures"]

    bench = Bench(options)
    figures = bench.run()
    result = {"when": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
              "machine": machine(), "idle_seconds": options.idle_seconds,
              "phrases": options.phrases, "figures": figures, "notes": bench.notes}
    os.makedirs(os.path.dirname(os.path.abspath(options.output)), exist_ok=True)
    with open(options.output, "w") as out:
        json.dump(result, out, indent=2)
        out.write("\n")
    print()
    print(f"Machine: {result['machine']}; idle CPU over {options.idle_seconds:g} s, "
          f"{options.phrases} phrases of {PHRASE_S:g} s")
    print(table(figures, earlier))
    for note in bench.notes:
        print("Note:", note)
    print(f"\nWritten to {options.output}")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
