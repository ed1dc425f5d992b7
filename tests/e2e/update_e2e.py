"""End-to-end update: a per-user installation of this version, started on a
private X11 desktop, installs a newer release from a feed on 127.0.0.1 when
its page asks, and the same process comes back as the new version.

The newer release is this program linked with a higher version. The test packs
it as an update package, signs it with a key pair of its own (the minisign
command) and names its feed and key to the program through the loopback-only
environment variables.

Beside that: a genuine older package offered as newer is refused, and a start
removes the staging folder an install cut short left beside the
installation."""

import argparse
import base64
import functools
import hashlib
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness-x11"))
from x11_session import (ProgramTestCase, UserSession, WebDriver, X11Desktop,  # noqa: E402
                         free_port, process_exe, require_free_engine_ports, stop_process,
                         wait_until)

BINARY = None
NEXT_BINARY = None
VERSION = None
NEXT_VERSION = None
ENGINE = None
# The feed's name for this platform, which signatures name beside the version.
PLATFORM = f"linux-{os.uname().machine}"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def folder_state(root):
    """Every path below `root` with its file's digest, or None for a folder."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            state[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            state[os.path.relpath(path, root)] = sha256(path)
    return state


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, hold=None, **kwargs):
        # An event the package waits for before it is sent, or None.
        self.hold = hold
        super().__init__(*args, **kwargs)

    def do_GET(self):
        if self.hold is not None and self.path.endswith(".tar.gz"):
            self.hold.wait(timeout=120)
        super().do_GET()

    def log_message(self, *args):
        pass


class UpdateTest(ProgramTestCase):
    def setUp(self):
        self.desktop = X11Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.session = UserSession(self.desktop).__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.work = tempfile.mkdtemp(prefix="deziv-update-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def make_installation(self, folder, program):
        os.makedirs(os.path.join(folder, "whisper-bin"))
        shutil.copy(program, os.path.join(folder, "zelvik-deziv"))
        shutil.copy(ENGINE, os.path.join(folder, "whisper-bin", "whisper-server"))

    def make_signed_package(self, serve_dir, program=None, signed_version=None):
        """The newer release as an update package, with `program` as its
        executable (the newer build unless given), signed as `signed_version`
        (the newer version unless given); returns its signature for the feed
        and the public key, both as Base64 of the files' text."""
        self.make_installation(os.path.join(self.work, "release", "zelvik-deziv"),
                               program or NEXT_BINARY)
        package = os.path.join(serve_dir, "zelvik-deziv.tar.gz")
        with tarfile.open(package, "w:gz") as archive:
            archive.add(os.path.join(self.work, "release", "zelvik-deziv"), "zelvik-deziv")
        keys = os.path.join(self.work, "keys")
        os.makedirs(keys)
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(keys, "test.pub"),
                        "-s", os.path.join(keys, "test.key")],
                       check=True, capture_output=True)
        subprocess.run(["minisign", "-S", "-s", os.path.join(keys, "test.key"), "-m", package,
                        "-t", f"zelvik-deziv {signed_version or NEXT_VERSION} {PLATFORM}"],
                       check=True, capture_output=True)

        def base64_of(path):
            with open(path, "rb") as f:
                return base64.b64encode(f.read()).decode()
        return base64_of(package + ".minisig"), base64_of(os.path.join(keys, "test.pub"))

    def serve(self, serve_dir, hold=None):
        handler = functools.partial(_QuietHandler, directory=serve_dir, hold=hold)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return f"http://127.0.0.1:{server.server_address[1]}"

    def offer_update(self, new_program=None, signed_version=None, hold=None):
        """An installation of this version, and a feed that offers the newer
        one (with `new_program` as its executable when given, signed as
        `signed_version` when given, sent once `hold` is set when given);
        returns the installation and the feed's address and key."""
        installation = self.session.path("home", ".local", "lib", "zelvik-deziv")
        self.make_installation(installation, BINARY)
        serve_dir = os.path.join(self.work, "serve")
        os.makedirs(serve_dir)
        signature, pubkey = self.make_signed_package(serve_dir, new_program, signed_version)
        base = self.serve(serve_dir, hold)
        with open(os.path.join(serve_dir, "latest-voice.json"), "w") as feed:
            json.dump({"version": NEXT_VERSION, "notes": "A newer build",
                       "pub_date": "2025-01-31T12:00:00Z",
                       "platforms": {"linux-x86_64": {"url": f"{base}/zelvik-deziv.tar.gz",
                                                      "signature": signature},
                                     "linux-aarch64": {"url": f"{base}/zelvik-deziv.tar.gz",
                                                       "signature": signature}}}, feed)
        return installation, base, pubkey

    def start_installed(self, program, base, pubkey):
        """Starts the installed program with the feed; returns the process
        and the inspector address a driver reaches it at, also after it has
        replaced itself."""
        inspector = f"127.0.0.1:{free_port()}"
        env = self.session.env({
            "ZELVIK_DEZIV_AUTOMATION": "1",
            "WEBKIT_INSPECTOR_SERVER": inspector,
            "ZELVIK_DEZIV_UPDATE_ENDPOINT": f"{base}/latest-voice.json",
            "ZELVIK_DEZIV_UPDATE_PUBKEY": pubkey,
        })
        log = open(self.session.path("program.log"), "w")
        self.addCleanup(log.close)
        started = subprocess.Popen([program, "--background"], env=env, stdout=log,
                                   stderr=subprocess.STDOUT)
        self.addCleanup(stop_process, started)
        return started, inspector

    def test_install_update_replaces_the_installation_and_restarts_as_the_new_version(self):
        installation, base, pubkey = self.offer_update()
        program = os.path.join(installation, "zelvik-deziv")
        started, inspector = self.start_installed(program, base, pubkey)

        with WebDriver(self.session, target=inspector) as driver:
            driver.switch_to_page("index.html")
            self.assertEqual(driver.invoke("get_app_version"), {"ok": VERSION})
            self.assertEqual(driver.invoke("check_for_updates"), {"ok": {
                "available": True, "currentVersion": VERSION, "latestVersion": NEXT_VERSION,
                "notes": "A newer build", "installable": True, "installNote": None}})
            # The answer never comes: the program ends and starts anew.
            driver.execute("deziv.invoke('install_update'); return null;")
            wait_until(lambda: sha256(program) == sha256(NEXT_BINARY),
                       what="the new version to be installed")
            wait_until(lambda: process_exe(started.pid) == program,
                       what="the process to run the installed file again")

        with WebDriver(self.session, target=inspector) as driver:
            driver.switch_to_page("index.html")
            self.assertEqual(driver.invoke("get_app_version"), {"ok": NEXT_VERSION})
            self.assertEqual(driver.invoke("check_for_updates")["ok"]["available"], False)
        self.assertIsNone(started.poll(), "the restarted program keeps running")
        with open(f"/proc/{started.pid}/cmdline", "rb") as cmdline:
            self.assertEqual(cmdline.read().split(b"\0")[:-1],
                             [program.encode(), b"--background"])
        # The new version has proved itself: beside it only the previous copy
        # (until the next start) and the trial's state, and no staging folder.
        # The watch of the trial has ended.
        trial = os.path.join(os.path.dirname(installation), ".zelvik-deziv-trial")
        wait_until(lambda: read_json(trial)["state"] == "good", what="the update to be marked good")
        self.assertEqual(sorted(os.listdir(os.path.dirname(installation))),
                         [".zelvik-deziv-previous", ".zelvik-deziv-trial", "zelvik-deziv"])
        previous = os.path.join(os.path.dirname(installation), ".zelvik-deziv-previous")
        self.assertEqual(sha256(os.path.join(previous, "zelvik-deziv")), sha256(BINARY))
        wait_until(lambda: not running(os.path.join(previous, "zelvik-deziv")),
                   what="the watch of the update to end")
        self.assertEqual(sha256(os.path.join(installation, "whisper-bin", "whisper-server")),
                         sha256(ENGINE))

    def test_a_new_version_that_cannot_start_gives_way_to_the_previous_one(self):
        broken = os.path.join(self.work, "exits-at-once")
        with open(broken, "w") as script:
            script.write("#!/bin/sh\nexit 3\n")
        os.chmod(broken, 0o755)
        installation, base, pubkey = self.offer_update(broken)
        program = os.path.join(installation, "zelvik-deziv")
        started, inspector = self.start_installed(program, base, pubkey)
        # The restored program is nobody's child here: whatever runs the
        # installed file at the end is ended.
        self.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid in running(program)])

        with WebDriver(self.session, target=inspector) as driver:
            driver.switch_to_page("index.html")
            driver.execute("deziv.invoke('install_update'); return null;")
            wait_until(lambda: started.poll() is not None, what="the new version to exit")
        self.assertEqual(started.returncode, 3)

        # The previous version comes back by itself, with the same arguments.
        wait_until(lambda: [pid for pid in running(program)
                            if command_line(pid) == [program, "--background"]],
                   what="the previous version to come back")
        self.assertEqual(sha256(program), sha256(BINARY))
        with WebDriver(self.session, target=inspector) as driver:
            driver.switch_to_page("index.html")
            self.assertEqual(driver.invoke("get_app_version"), {"ok": VERSION})
            line = f"The update to {NEXT_VERSION} could not start; {VERSION} was restored."
            wait_until(lambda: line in driver.execute(
                "return [...document.querySelectorAll('#activity li')].map(li => li.textContent);"),
                what="the Activity line of the restored version")
        # The version that failed is gone, and so is the trial's state.
        self.assertEqual(os.listdir(os.path.dirname(installation)), ["zelvik-deziv"])

    def about_card(self, driver):
        """The About card's update line, and its button's text and whether it
        can be pressed."""
        return driver.execute(
            "const button = document.getElementById('update-button');"
            "return [document.getElementById('update-text').textContent,"
            "        button.textContent, !button.disabled];")

    def test_an_older_signed_package_offered_as_newer_is_refused(self):
        # A genuine signed package of this version, which whoever serves the
        # feed offers as the next one. It is held back until the test has seen
        # the install running.
        package_sent = threading.Event()
        self.addCleanup(package_sent.set)
        installation, base, pubkey = self.offer_update(BINARY, signed_version=VERSION,
                                                       hold=package_sent)
        lib = os.path.dirname(installation)
        before = folder_state(lib)

        program = os.path.join(installation, "zelvik-deziv")
        with WebDriver(self.session, program, extra_env={
                "ZELVIK_DEZIV_UPDATE_ENDPOINT": f"{base}/latest-voice.json",
                "ZELVIK_DEZIV_UPDATE_PUBKEY": pubkey}) as driver:
            driver.switch_to_page("index.html")
            press = "document.getElementById('update-button').click();"
            driver.execute(press)
            offered = f"Update available: v{NEXT_VERSION}"
            wait_until(lambda: self.about_card(driver) == [offered, "Install & restart", True],
                       what="the card to offer the update")
            driver.execute(press)
            wait_until(lambda: self.about_card(driver) == [offered, "Installing…", False],
                       what="the card to show the install running")
            # One install at a time, whoever asks.
            self.assertEqual(driver.invoke("install_update"),
                             {"error": "An update is already being installed."})

            package_sent.set()
            refused = "Update failed to install: the package is signed for another version"
            wait_until(lambda: self.about_card(driver) == [refused, "Install & restart", True],
                       what="the card to show the refusal")
            # Nothing was swapped or kept, and no staging folder stays.
            self.assertEqual(folder_state(lib), before)
            # The same program goes on and answers.
            self.assertEqual(driver.invoke("get_app_version"), {"ok": VERSION})
            self.assertEqual(process_exe(driver.program_pid()), program)

    def test_a_start_removes_what_an_unfinished_install_left_beside_the_installation(self):
        lib = self.session.path("home", ".local", "lib")
        installation = os.path.join(lib, "zelvik-deziv")
        self.make_installation(installation, BINARY)
        # What an install cut short leaves: the staging folder with the
        # package and part of its unpacked copy.
        leftover = os.path.join(lib, ".zelvik-deziv-update-k3Xq9Z")
        os.makedirs(os.path.join(leftover, "unpacked", "zelvik-deziv", "whisper-bin"))
        shutil.copy(BINARY, os.path.join(leftover, "unpacked", "zelvik-deziv", "zelvik-deziv"))
        with open(os.path.join(leftover, "package.tar.gz"), "wb") as package:
            package.write(b"\x1f\x8b part of a package")
        # Not the program's leftovers: the kept previous version, and names
        # that only look like a staging folder.
        for name in (".zelvik-deziv-previous", ".zelvik-deziv-update-notes", "other-program"):
            os.makedirs(os.path.join(lib, name, "inside"))
        kept = folder_state(lib)
        for path in list(kept):
            if path.split(os.sep)[0] == os.path.basename(leftover):
                del kept[path]

        with WebDriver(self.session, os.path.join(installation, "zelvik-deziv")) as driver:
            wait_until(lambda: not os.path.exists(leftover), what="the staging folder to go")
            self.assertEqual(folder_state(lib), kept)
            driver.switch_to_page("index.html")
            self.assertEqual(driver.invoke("get_app_version"), {"ok": VERSION})


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return [word.decode() for word in cmdline.read().split(b"\0")[:-1]]
    except OSError:
        return None


def running(executable):
    """The pids of the processes that run `executable`."""
    return [int(pid) for pid in os.listdir("/proc")
            if pid.isdigit() and process_exe(int(pid)) == executable]


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--next-binary", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--next-version", required=True)
    parser.add_argument("--engine", required=True)
    options, rest = parser.parse_known_args()
    BINARY = os.path.realpath(options.binary)
    NEXT_BINARY = os.path.realpath(options.next_binary)
    VERSION, NEXT_VERSION = options.version, options.next_version
    ENGINE = os.path.realpath(options.engine)
    require_free_engine_ports()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
