"""A private headless sway for tests of delivery into native Wayland windows.

SwaySession starts sway 1.7 with the headless backend and the pixman
renderer, no input devices and no XWayland, in a temporary folder of its
own (its runtime folder, configuration and socket), so that several
checkouts can test on one machine at once. sway refuses to run as root: a
suite run as root starts it as an unprivileged user made for the purpose
(COMPOSITOR_USER); the clients stay root and reach it by the socket's full
path. Everything it started is ended when it closes, and only that.
"""

import contextlib
import glob
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "harness-x11"))
from x11_session import wait_until  # noqa: E402

COMPOSITOR_USER = "deziv-compositor"


def compositor_user():
    """The uid and gid to run the compositor as: the caller's own, unless
    that is root, then those of COMPOSITOR_USER, made when missing."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(COMPOSITOR_USER)
    except KeyError:
        # Another suite may make it at the same moment: its failure is ours
        # to ignore as long as the user is there afterwards.
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        COMPOSITOR_USER], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        entry = pwd.getpwnam(COMPOSITOR_USER)
    return entry.pw_uid, entry.pw_gid


class SwaySession:
    def __init__(self, config_lines=()):
        self.folder = tempfile.mkdtemp(prefix="deziv-sway-")
        # The compositor's user must reach its runtime folder and config.
        os.chmod(self.folder, 0o755)
        uid, gid = compositor_user()
        self.runtime = os.path.join(self.folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        os.chown(self.runtime, uid, gid)
        # The clients' own runtime folder, which GTK and foot want.
        self.client_runtime = os.path.join(self.folder, "client-runtime")
        os.mkdir(self.client_runtime, 0o700)
        self.config = os.path.join(self.folder, "sway.config")
        with open(self.config, "w") as config:
            config.write("xwayland disable\n")
            config.write("default_border none\n")
            for line in config_lines:
                config.write(line + "\n")
        self.log_path = os.path.join(self.folder, "sway.log")
        self.processes = []
        environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.folder,
            "XDG_RUNTIME_DIR": self.runtime,
            "WLR_BACKENDS": "headless",
            "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1",
        }
        command = ["sway", "--config", self.config]
        if os.geteuid() == 0:
            command = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups",
                       "--"] + command
        with open(self.log_path, "w") as log:
            self.sway = subprocess.Popen(command, env=environment, stdout=log,
                                         stderr=subprocess.STDOUT, start_new_session=True)
        try:
            self.socket = wait_until(self._find_socket, timeout=30, what="sway's socket")
            self.ipc = wait_until(
                lambda: next(iter(glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))), None),
                timeout=30, what="sway's IPC socket")
            wait_until(lambda: self.swaymsg("-t", "get_version", check=False).returncode == 0,
                       timeout=30, what="sway to answer")
        except Exception:
            self.close()
            raise

    def _find_socket(self):
        if self.sway.poll() is not None:
            raise RuntimeError("sway ended at start:\n" + self.log())
        for name in sorted(os.listdir(self.runtime)):
            if name.startswith("wayland-") and not name.endswith(".lock"):
                return os.path.join(self.runtime, name)
        return None

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()[-4000:]

    def client_environment(self, **extra):
        """The environment of a client of this compositor (and of no other
        display)."""
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK")}
        environment.update(WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.client_runtime,
                           GDK_BACKEND="wayland", HOME=self.folder)
        environment.update(extra)
        return environment

    def start(self, command, **kwargs):
        """Starts a client, which close() ends."""
        kwargs.setdefault("env", self.client_environment())
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(command, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def swaymsg(self, *arguments, check=True):
        return subprocess.run(["swaymsg", "-s", getattr(self, "ipc", ""), *arguments],
                              capture_output=True, text=True, check=check, timeout=30)

    def focused_app_id(self):
        tree = json.loads(self.swaymsg("-t", "get_tree").stdout)
        nodes = [tree]
        while nodes:
            node = nodes.pop()
            if node.get("focused"):
                return node.get("app_id")
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return None

    @staticmethod
    def end(process):
        if process.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                with contextlib.suppress(OSError):
                    stream.close()

    def close(self):
        for process in reversed(self.processes):
            self.end(process)
        self.processes.clear()
        self.end(self.sway)
        shutil.rmtree(self.folder, ignore_errors=True)
