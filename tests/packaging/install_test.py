"""The per-user installation: scripts/install puts the update package of this
build into a fresh home folder, the installed program starts on a private X11
desktop and runs the whisper-server of its own folder, and scripts/uninstall
takes away exactly what was installed."""

import argparse
import io
import os
import shutil
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness-x11"))
from x11_session import (UserSession, WebDriver, X11Desktop, engine_children,  # noqa: E402
                         process_exe)
from packaging_support import package_build, run  # noqa: E402

SOURCE = None
BUILD = None
TEST_MODEL = None

APP_ID = "com.zelvik.voice"
ICONS = [f"icons/hicolor/{size}/apps/{APP_ID}.{ext}"
         for size, ext in (("128x128", "png"), ("256x256", "png"), ("scalable", "svg"))]


def snapshot(root, leave_out=()):
    """Every entry below `root` as (relative path, kind, link target or size)."""
    entries = set()
    for folder, dirs, files in os.walk(root):
        relative_folder = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs
                   if os.path.normpath(os.path.join(relative_folder, d)) not in leave_out]
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.normpath(os.path.join(relative_folder, name))
            if relative in leave_out:
                continue
            if os.path.islink(path):
                entries.add((relative, "link", os.readlink(path)))
            elif os.path.isdir(path):
                entries.add((relative, "dir", None))
            else:
                entries.add((relative, "file", os.path.getsize(path)))
    return entries


class PerUserInstallation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="deziv-install-")
        cls.package = package_build(SOURCE, BUILD, cls.work)[0]
        cls.desktop = X11Desktop().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.session = UserSession(self.desktop).__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.env = self.session.env()
        self.home = self.session.path("home")
        self.data = self.session.path("data")
        self.folder = os.path.join(self.home, ".local", "lib", "zelvik-deziv")
        self.program = os.path.join(self.folder, "zelvik-deziv")
        self.server = os.path.join(self.folder, "whisper-bin", "whisper-server")

    def install(self, package):
        return run([os.path.join(SOURCE, "scripts", "install"), "--from", package], env=self.env,
                   check=False)

    def uninstall(self):
        return run([os.path.join(SOURCE, "scripts", "uninstall")], env=self.env, check=False)

    def user_files(self):
        """What the user had before: another program's entry, their models and settings."""
        own = {
            os.path.join(self.data, "applications", "other.desktop"): "[Desktop Entry]\n",
            os.path.join(self.home, ".local", "bin", "other-tool"): "#!/bin/sh\n",
            os.path.join(self.data, APP_ID, "models", "ggml-tiny.en.bin"): None,
            os.path.join(self.session.config_dir, "overlay-pos.txt"): "10,20",
            # Named only like what an update leaves.
            os.path.join(self.home, ".local", "lib", ".zelvik-deziv-update-notes"): "mine",
        }
        for path, content in own.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if content is None:
                shutil.copy(TEST_MODEL, path)
            else:
                with open(path, "w") as f:
                    f.write(content)
        return own

    # What the program writes while it runs, and the harness's own files, are
    # not the installer's business.
    def installer_view(self):
        return snapshot(self.session.root, leave_out={
            "cache", "runtime", "webdriver.log", os.path.join("data", APP_ID),
            os.path.join("config", APP_ID)})

    def check_installed_files(self):
        self.assertTrue(os.access(self.program, os.X_OK))
        self.assertTrue(os.access(self.server, os.X_OK))
        link = os.path.join(self.home, ".local", "bin", "zelvik-deziv")
        self.assertEqual(os.readlink(link), self.program)

        entry = os.path.join(self.data, "applications", f"{APP_ID}.desktop")
        run(["desktop-file-validate", entry])
        with open(entry) as f:
            lines = f.read().splitlines()
        self.assertIn(f"Exec={self.program}", lines)
        self.assertIn(f"Icon={APP_ID}", lines)
        self.assertIn("Comment=Zelvik Deziv — local speech-to-text dictation that types into "
                      "any app.", lines)
        for icon in ICONS:
            self.assertTrue(os.path.isfile(os.path.join(self.data, icon)), icon)
        run(["appstreamcli", "validate", "--no-net",
             os.path.join(self.data, "metainfo", f"{APP_ID}.metainfo.xml")])

    def start_engine(self):
        """Starts the installed program, then its engine; the program's driver and the
        whisper-server it runs."""
        driver = WebDriver(self.session, self.program).__enter__()
        self.addCleanup(driver.__exit__, None, None, None)
        return driver, driver.invoke("start_engine", {"modelId": "tiny.en"})

    def test_install_start_and_uninstall_leave_the_user_files_alone(self):
        own = self.user_files()
        before = self.installer_view()

        installed = self.install(self.package)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        self.check_installed_files()
        # Installing again replaces the installation with the same files.
        after_install = self.installer_view()
        again = self.install(self.package)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(self.installer_view(), after_install)
        added = after_install - before

        # The installed program runs the engine of its own folder.
        driver, started = self.start_engine()
        self.assertEqual(started, {"ok": None})
        servers = engine_children(driver.program_pid())
        self.assertEqual([process_exe(pid) for pid in servers], [self.server])
        driver.__exit__(None, None, None)

        # Without it, the installed program has no engine: it never falls back to the
        # checkout it was built from.
        os.rename(self.server, self.server + ".away")
        driver, started = self.start_engine()
        self.assertEqual(driver.invoke("engine_binary_present"), {"ok": False})
        self.assertEqual(started, {"error": f"Transcription engine not found at {self.server}. "
                                            "Run `scripts/fetch-engine`."})
        driver.__exit__(None, None, None)
        os.rename(self.server + ".away", self.server)

        before_uninstall = self.installer_view()
        # What updates leave beside the installation goes with it: the
        # previous version kept with its trial's state, and the staging folder
        # of an update cut short.
        lib = os.path.dirname(self.folder)
        for leftover in (".zelvik-deziv-previous", ".zelvik-deziv-update-k3Xq9Z"):
            os.makedirs(os.path.join(lib, leftover, "whisper-bin"))
            shutil.copy(self.program, os.path.join(lib, leftover, "zelvik-deziv"))
        with open(os.path.join(lib, ".zelvik-deziv-trial"), "w") as trial:
            trial.write('{"state": "good", "version": "9.9.9", "previousVersion": "0.3.2"}')
        removed = self.uninstall()
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertEqual(self.installer_view(), before_uninstall - added)
        self.assertEqual(self.installer_view(), before)
        for path in own:
            self.assertTrue(os.path.exists(path), path)
        self.assertIn(os.path.join(self.data, APP_ID), removed.stdout)

        again = self.uninstall()
        self.assertNotEqual(again.returncode, 0)
        self.assertIn("Zelvik Deziv is not installed in", again.stderr)

    def test_a_package_that_reaches_outside_its_folder_is_refused(self):
        before = self.installer_view()
        for name in ("zelvik-deziv/../../escaped", "elsewhere/zelvik-deziv", "/tmp/absolute"):
            with self.subTest(entry=name):
                package = os.path.join(self.session.root, "hostile.tar.gz")
                with tarfile.open(package, "w:gz") as archive:
                    for member in ("zelvik-deziv/zelvik-deziv", name):
                        info = tarfile.TarInfo(member)
                        info.size = 3
                        archive.addfile(info, io.BytesIO(b"#!\n"))
                refused = self.install(package)
                os.remove(package)
                self.assertNotEqual(refused.returncode, 0)
                self.assertIn("is not a Zelvik Deziv package", refused.stderr)
                self.assertEqual(self.installer_view(), before)
                self.assertFalse(os.path.exists(os.path.join(self.home, "escaped")))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--test-model", required=True)
    options, rest = parser.parse_known_args()
    SOURCE, BUILD, TEST_MODEL = options.source, options.build, options.test_model
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
