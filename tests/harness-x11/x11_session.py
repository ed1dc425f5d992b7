"""A private X11 desktop for end-to-end tests of the real program.

ProgramTestCase: the base of every end-to-end test case: a failed test's
report ends with what the programs of its sessions wrote.
require_free_engine_ports(): a suite fails at once, and says why, when
another process holds the ports the program needs.

X11Desktop: an Xvfb screen with the openbox window manager.
UserSession: an isolated HOME with its own XDG folders and its own D-Bus
session bus, so that every test starts from a fresh user with no running
instance of the program.
WebDriver: a small client for WebKitGTK's WebDriver (WebKitWebDriver), which
starts the program with automation allowed and drives its pages.

Everything waits for a condition with a deadline; nothing sleeps a fixed time
and hopes.
"""

import contextlib
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

# A loaded 2-core machine can take a while to start WebKit's processes.
DEFAULT_TIMEOUT = 60.0

# Settings of a sanitizer build, passed on to the program. Its reports go to
# files of the session instead of its standard error: the program that the
# WebDriver starts and ends has no exit status that a test could check.
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS")
# UndefinedBehaviorSanitizer built with GCC next to AddressSanitizer ignores
# log_path and always writes to standard error; its reports start this way.
UBSAN_REPORT_MARK = ": runtime error: "
# Where the WebDriver and the programs it starts write their output.
WEBDRIVER_LOG = "webdriver.log"
# How much of that output a failed test's report ends with.
OUTPUT_LINES_ON_FAILURE = 60
# The recognition server's port and the runtime lock's.
ENGINE_PORTS = (5292, 5293)


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    """Polls `predicate` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def port_holder(port):
    """The name and pid of a process listening on port `port` of 127.0.0.1
    (or of every address), "another user's process" and None when it cannot
    be told, or None when nothing listens there."""
    wanted = {f"0100007F:{port:04X}", f"00000000:{port:04X}"}
    inodes = set()
    with open("/proc/net/tcp") as table:
        for line in list(table)[1:]:
            fields = line.split()
            # 0A: listening.
            if fields[1] in wanted and fields[3] == "0A":
                inodes.add(fields[9])
    if not inodes:
        return None
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            for fd in os.listdir(f"/proc/{entry}/fd"):
                target = os.readlink(f"/proc/{entry}/fd/{fd}")
                if target.startswith("socket:[") and target[8:-1] in inodes:
                    with open(f"/proc/{entry}/comm") as comm:
                        return comm.read().strip(), int(entry)
        except OSError:
            continue
    return "another user's process", None


def require_free_engine_ports():
    """Ends the suite at once, saying which process is in the way, when
    something listens on the program's fixed ports: every test would fail
    later in ways that point elsewhere (a leftover server of a killed run
    answers for ours, since whisper-server binds beside it). A listener, not
    a failed bind, is the test: the connections of an earlier server waiting
    out their close hold the port for a minute but are in nobody's way."""
    for port in ENGINE_PORTS:
        holder = port_holder(port)
        if holder:
            who = f"{holder[0]} (pid {holder[1]})" if holder[1] else holder[0]
            raise SystemExit(f"127.0.0.1:{port} is held by {who}; end it (or wait for the "
                             "other test run to finish) before running the end-to-end tests")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop_process(process, timeout=20.0):
    """Ends a process this harness started, politely first."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=timeout)


class X11Desktop:
    def __init__(self, width=1920, height=1080):
        self.width, self.height = width, height
        self.xvfb = None
        self.window_manager = None
        self.window_manager_log = None
        self.display = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{self.width}x{self.height}x24", "-nolisten", "tcp", "+extension", "Composite"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as reader:
            while not number.endswith(b"\n"):
                chunk = reader.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not report its display")
                number += chunk
        self.display = ":" + number.decode().strip()
        # What openbox says goes to a file of its own, read if it ends early.
        self.window_manager_log = tempfile.TemporaryFile()
        self.window_manager = subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env(os.environ),
            stdout=subprocess.DEVNULL, stderr=self.window_manager_log)
        try:
            wait_until(self._window_manager_ready, what="openbox to manage the screen")
        except BaseException:
            # No tearDown follows a failed set-up: nothing may be left running.
            self.__exit__(None, None, None)
            raise
        return self

    def _window_manager_ready(self):
        if self.window_manager.poll() is not None:
            self.window_manager_log.seek(0)
            words = self.window_manager_log.read().decode(errors="replace").strip()
            raise RuntimeError(f"openbox ended with status {self.window_manager.returncode}: "
                               f"{words or 'it said nothing'}")
        # A server that stops answering must not hold up the wait past its deadline.
        try:
            result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                    env=self.env(os.environ), capture_output=True, text=True,
                                    timeout=5)
        except subprocess.TimeoutExpired:
            return False
        return "window id" in result.stdout

    def __exit__(self, *exc):
        stop_process(self.window_manager)
        stop_process(self.xvfb)
        if self.window_manager_log:
            self.window_manager_log.close()
            self.window_manager_log = None

    def env(self, base):
        env = dict(base)
        env["DISPLAY"] = self.display
        return env

    def run(self, *command, env=None):
        """Runs an X11 tool on this display and returns its standard output."""
        result = subprocess.run(list(command), env=self.env(env or os.environ),
                                capture_output=True, text=True)
        return result.stdout

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env(os.environ), check=True)

    def windows_named(self, name):
        """Ids of the windows whose title is exactly `name`."""
        out = self.run("xdotool", "search", "--name", f"^{name}$")
        return [int(line) for line in out.split()]

    def window_info(self, window_id):
        """xwininfo's fields: x, y, width, height and whether it is viewable."""
        out = self.run("xwininfo", "-id", str(window_id))
        info = {}
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("Absolute upper-left X:"):
                info["x"] = int(line.split(":")[1])
            elif line.startswith("Absolute upper-left Y:"):
                info["y"] = int(line.split(":")[1])
            elif line.startswith("Width:"):
                info["width"] = int(line.split(":")[1])
            elif line.startswith("Height:"):
                info["height"] = int(line.split(":")[1])
            elif line.startswith("Map State:"):
                info["viewable"] = line.endswith("IsViewable")
        return info

    def viewable_window(self, name):
        """The info of the viewable window with this exact title, or None."""
        for window_id in self.windows_named(name):
            info = self.window_info(window_id)
            if info.get("viewable"):
                info["id"] = window_id
                return info
        return None


# What the programs of the sessions of the test now running wrote, for its
# report should it fail.
_session_output = []


class ProgramTestCase(unittest.TestCase):
    """A test case whose failure report ends with the last lines the programs
    of its sessions wrote (the program's standard error, where a test run
    also gets its activity lines, and WebKitWebDriver's), so that a failure
    can be read from the log alone."""

    def run(self, result=None):
        result = result or self.defaultTestResult()
        _session_output.clear()
        counts = (len(result.failures), len(result.errors))
        outcome = super().run(result)
        output = "".join(_session_output)
        if output:
            for reports, count in zip((result.failures, result.errors), counts):
                for index in range(count, len(reports)):
                    test, text = reports[index]
                    reports[index] = (test, f"{text}\n--- the programs wrote (last "
                                            f"{OUTPUT_LINES_ON_FAILURE} lines) ---\n{output}")
        return outcome


class SanitizerReports(AssertionError):
    """A program of the session made sanitizer reports."""


DASHBOARD_TITLE = "Zelvik Deziv"
WIDGET_TITLE = "Zelvik Deziv — Status"


class ProgramWindows:
    """The program's two windows as the desktop shows them, for test cases
    that keep their X11Desktop in self.desktop."""

    def dashboard(self):
        info = self.desktop.viewable_window(DASHBOARD_TITLE)
        # The tray's fallback icon window carries the same title.
        return info if info and info["width"] >= 400 else None

    def widget(self):
        return self.desktop.viewable_window(WIDGET_TITLE)

    def wait_dashboard_shown(self):
        return wait_until(self.dashboard, what="the dashboard to be shown")

    def show_dashboard(self, driver):
        """The dashboard on screen, as the tray opens it. Hidden, it draws
        nothing; it draws what changed meanwhile once it is shown."""
        self.assertEqual(driver.invoke("show_dashboard"), {"ok": None})
        return self.wait_dashboard_shown()

    def wait_dashboard_hidden(self):
        wait_until(lambda: self.dashboard() is None, what="the dashboard to be hidden")


class UserSession:
    """A fresh user: HOME, XDG folders and a private session bus.

    Leaving the session fails with SanitizerReports when a program started in
    it made any; a test leaves it once its programs have ended."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.root = None
        self.bus = None
        self.bus_address = None
        self.refusing_port = None

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="deziv-e2e-")
        self.refusing_port = free_port()
        for folder in ("home", "config", "data", "cache", "runtime", "sanitizer-reports"):
            os.makedirs(os.path.join(self.root, folder), mode=0o700)
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = self.bus.stdout.readline().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not report its address")
        return self

    def __exit__(self, *exc):
        reports = self.sanitizer_reports()
        try:
            with open(self.path(WEBDRIVER_LOG), errors="replace") as log:
                lines = log.readlines()[-OUTPUT_LINES_ON_FAILURE:]
            _session_output.append("".join(lines))
        except FileNotFoundError:
            pass
        stop_process(self.bus)
        self.bus.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)
        if reports:
            raise SanitizerReports("a program made sanitizer reports:\n" + "\n".join(reports))

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    @property
    def config_dir(self):
        return self.path("config", "com.zelvik.voice")

    def stored_page_items(self):
        """The pages' local storage as the web engine has written it to disk.

        The engine writes a page's setItem a moment later, from another
        process; a test that restarts the program must wait for it, or it
        tests a store the user never had."""
        items = {}
        folder = self.path("data", "com.zelvik.voice", "webview", "localstorage")
        for name in (os.listdir(folder) if os.path.isdir(folder) else []):
            if not name.endswith(".localstorage"):
                continue
            try:
                with contextlib.closing(sqlite3.connect(os.path.join(folder, name))) as db:
                    for key, value in db.execute("SELECT key, value FROM ItemTable"):
                        items[key] = bytes(value).decode("utf-16-le")
            except sqlite3.Error:
                pass  # being created right now
        return items

    def env(self, extra=None):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.path("home"),
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_DATA_HOME": self.path("data"),
            "XDG_CACHE_HOME": self.path("cache"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "LANG": "C.UTF-8",
            # Software rendering: the test display has no GPU.
            "LIBGL_ALWAYS_SOFTWARE": "1",
            # Nothing a test starts reaches beyond this machine: a model
            # download (the dashboard starts one for a fresh user) goes to a
            # proxy port where nothing listens and fails at once.
            "https_proxy": f"http://127.0.0.1:{self.refusing_port}",
        }
        report_path = "log_path=" + self.path("sanitizer-reports", "report")
        for name in SANITIZER_VARIABLES:
            env[name] = ":".join(filter(None, (os.environ.get(name), report_path)))
        env = self.desktop.env(env)
        env.update(extra or {})
        return env

    def sanitizer_reports(self):
        """The text of every report a sanitizer made in a program of this session."""
        folder = self.path("sanitizer-reports")
        reports = []
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), errors="replace") as report:
                reports.append(report.read())
        try:
            with open(self.path(WEBDRIVER_LOG), errors="replace") as log:
                output = log.read()
        except FileNotFoundError:
            output = ""
        mark = output.find(UBSAN_REPORT_MARK)
        if mark >= 0:
            reports.append(output[output.rfind("\n", 0, mark) + 1:])
        return reports


def children_by_parent():
    """Every running process's children: parent id -> [process ids]."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def children_of(pid):
    """Process ids whose parent is `pid`."""
    return children_by_parent().get(pid, [])


def start_time(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[19]
    except OSError:
        return None


def process_tree(pid):
    """The process and all its descendants, each with its start time, so
    that a number the system gives to a new process later is told apart."""
    by_parent = children_by_parent()
    tree, pending = [], [pid]
    while pending:
        current = pending.pop()
        tree.append((current, start_time(current)))
        pending.extend(by_parent.get(current, []))
    return tree


def kill_tree(tree):
    """Kills what is left of a tree that process_tree listed."""
    for pid, started in tree:
        if started is not None and start_time(pid) == started:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def process_gone(pid):
    """Whether the process has ended (a zombie counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def engine_children(parent):
    """Pids of the live whisper-server processes that `parent` started."""
    found = []
    for pid in children_of(parent):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if comm.read().strip() == "whisper-server" and not process_gone(pid):
                    found.append(pid)
        except OSError:
            continue
    return found


def engine_processes(parent):
    """Pids of the whisper-server processes that `parent` started, by their
    command line: it names the stand-in server of the tests too, which is a
    script."""
    found = []
    for pid in children_of(parent):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if b"whisper-server" in cmdline.read():
                    found.append(pid)
        except OSError:
            pass
    return found


def process_exe(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


class WebDriverError(Exception):
    def __init__(self, status, body):
        super().__init__(f"WebDriver answered {status}: {body}")
        self.status, self.body = status, body


class WebDriver:
    """Starts WebKitWebDriver, which starts the program with automation.

    With `target` ("127.0.0.1:port") it drives a program that is already
    running instead: one started with automation allowed and that address in
    WEBKIT_INSPECTOR_SERVER. That program is not the driver's to end."""

    def __init__(self, session, binary=None, args=(), extra_env=None, target=None):
        self.session_env = session.env(dict({"ZELVIK_DEZIV_AUTOMATION": "1"}, **(extra_env or {})))
        self.binary = os.path.realpath(binary) if binary else None
        self.args = list(args)
        self.target = target
        self.log_path = session.path(WEBDRIVER_LOG)
        self.driver = None
        self.session_id = None
        self.base = None

    def __enter__(self):
        port = free_port()
        self.base = f"http://127.0.0.1:{port}"
        # Appended to: a test may start the program more than once.
        self.log = open(self.log_path, "a")
        command = ["WebKitWebDriver", f"--port={port}"]
        if self.target:
            command.append(f"--target={self.target}")
        self.driver = subprocess.Popen(command, env=self.session_env,
                                       stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(self._ready, what="WebKitWebDriver to listen")
        options = {"binary": self.binary, "args": self.args} if self.binary else {}
        capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}}
        # A program that is still starting refuses the session at first.
        answer = wait_until(lambda: self._new_session(capabilities),
                            timeout=DEFAULT_TIMEOUT * 2, what="a WebDriver session")
        self.session_id = answer["sessionId"]
        self._wait_for_bridges()
        return self

    def _new_session(self, capabilities):
        try:
            return self.request("POST", "/session", capabilities, timeout=DEFAULT_TIMEOUT * 2)
        except WebDriverError:
            if not self.target:
                raise
            return None

    def _wait_for_bridges(self):
        """Waits until both pages have loaded their scripts and reach the
        program; leaves the window that was current at first current."""
        first = self.command("GET", "/window")
        wait_until(lambda: len(self.window_handles()) >= 2, what="both windows")
        for handle in self.window_handles():
            self.switch_to(handle)
            self.wait_for_script("return !!window.deziv;", what="the page's bridge")
        self.switch_to(first)

    def __exit__(self, *exc):
        if self.target:
            # Leaving the running program as it is: the driver goes, and
            # with it the automation session.
            stop_process(self.driver)
            self.log.close()
            return
        # Everything the driver started, the program and the servers it started
        # among them, is killed at the end whatever its exit path left: a
        # leftover would spoil the next test.
        tree = process_tree(self.driver.pid)
        # The program ends through its own exit path before the driver goes.
        if self.session_id:
            try:
                pid = self.program_pid(timeout=5)
                os.kill(pid, signal.SIGTERM)
                wait_until(lambda: not os.path.exists(f"/proc/{pid}") or
                           process_exe(pid) is None, timeout=30, what="the program to end")
            except (TimeoutError, ProcessLookupError):
                pass
        try:
            if self.session_id:
                self.request("DELETE", f"/session/{self.session_id}", timeout=30)
        except Exception:
            pass
        stop_process(self.driver)
        kill_tree(tree)
        self.log.close()

    def _ready(self):
        try:
            return self.request("GET", "/status", timeout=2).get("ready", True) is not None
        except Exception:
            return False

    def request(self, method, path, body=None, timeout=DEFAULT_TIMEOUT):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.code, error.read().decode(errors="replace")) from None

    def command(self, method, path, body=None, timeout=DEFAULT_TIMEOUT):
        return self.request(method, f"/session/{self.session_id}{path}", body, timeout)

    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, name, args=None):
        """deziv.invoke from the current page: {"ok": result} or {"error": text}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "deziv.invoke(arguments[0], arguments[1]).then("
            "  (value) => done({ok: value}), (error) => done({error: error}));",
            name, args if args is not None else {})

    def window_handles(self):
        return self.command("GET", "/window/handles")

    def switch_to(self, handle):
        self.command("POST", "/window", {"handle": handle})

    def current_url(self):
        return self.command("GET", "/url")

    def switch_to_page(self, page):
        """Makes the window that shows `page` (e.g. "overlay.html") current."""
        def find():
            for handle in self.window_handles():
                self.switch_to(handle)
                if self.current_url().endswith("/" + page):
                    return handle
            return None
        return wait_until(find, what=f"a window showing {page}")

    def wait_for_script(self, script, *args, what="the page"):
        return wait_until(lambda: self.execute(script, *args), what=what, interval=0.1)

    def wait_for_dashboard_startup(self, timeout=DEFAULT_TIMEOUT * 2):
        """Waits until the dashboard has made its start-up decision (download
        a first model, start dictation or come forward); leaves it current."""
        self.switch_to_page("index.html")
        wait_until(lambda: self.execute(
            "if (!window.dezivStartup) return false;"
            "if (!window.__startupWatched) {"
            "  window.__startupWatched = true;"
            "  window.dezivStartup.finally(() => { window.__startupEnded = true; });"
            "}"
            "return window.__startupEnded === true;"), timeout=timeout, interval=0.1,
            what="the dashboard's start-up decision")

    def program_pid(self, timeout=DEFAULT_TIMEOUT):
        """The program that the driver started."""
        def find():
            for pid in children_of(self.driver.pid):
                if process_exe(pid) == self.binary:
                    return pid
            return None
        return wait_until(find, timeout=timeout, what="the program's process")
