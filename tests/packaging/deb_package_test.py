"""The Debian package made with CPack from this build: its control fields, its
files, the same installation folder as the update package (signed beside it),
and lintian's verdict."""

import argparse
import filecmp
import os
import re
import shutil
import sys
import tarfile
import tempfile
import unittest

from packaging_support import package_build, run

SOURCE = None
BUILD = None
VERSION = None

APP_ID = "com.zelvik.voice"


def dependency_groups(depends):
    """A Depends field as sets of package names, one set per alternative group."""
    groups = []
    for group in depends.split(","):
        groups.append({re.sub(r"\s*\(.*\)", "", alternative).strip()
                       for alternative in group.split("|")})
    return groups


def tree(root):
    """Relative paths below `root`, with link targets for links."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, root)] = (os.readlink(path) if os.path.islink(path)
                                                  else os.path.isdir(path))
    return found


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="deziv-deb-")
        cls.public_key = os.path.join(cls.work, "key.pub")
        secret_key = os.path.join(cls.work, "key.secret")
        run(["minisign", "-G", "-W", "-p", cls.public_key, "-s", secret_key])
        cls.archive, cls.signature, cls.deb = package_build(SOURCE, BUILD, cls.work, "--deb",
                                                            "--sign", secret_key)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).stdout.strip()

    def test_names_signature_and_control_fields(self):
        architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(os.path.basename(self.deb),
                         f"zelvik-deziv_{VERSION}_{architecture}.deb")
        self.assertEqual(os.path.basename(self.archive),
                         f"zelvik-deziv-{VERSION}-linux-{os.uname().machine}.tar.gz")
        info = run(["dpkg-deb", "--info", self.deb]).stdout
        for name, value in (("Package", "zelvik-deziv"), ("Version", VERSION),
                            ("Architecture", architecture), ("Section", "sound")):
            self.assertIn(f" {name}: {value}\n", info)

        self.assertEqual(self.signature, self.archive + ".minisig")
        verified = run(["minisign", "-V", "-p", self.public_key, "-m", self.archive]).stdout
        # The signature names the version and platform, as the updater requires.
        self.assertIn(f"Trusted comment: zelvik-deziv {VERSION} linux-{os.uname().machine}\n",
                      verified)

        groups = dependency_groups(self.field("Depends"))
        # Linked libraries found by dpkg-shlibdeps, and what is loaded by name.
        for needed in ({"libc6"}, {"libgtk-3-0"}, {"libwebkit2gtk-4.1-0"}, {"libxtst6"},
                       {"libxkbcommon0"}, {"libasound2"}, {"libcurl4"}, {"libsodium23"},
                       {"libarchive13"},
                       {"libayatana-appindicator3-1", "libappindicator3-1"}):
            self.assertIn(needed, groups, self.field("Depends"))
        # whisper-server's own libraries travel inside the package.
        self.assertFalse(any(name.startswith(("libwhisper", "libggml")) for group in groups
                             for name in group), groups)

    def test_files_and_the_installation_folder_of_the_update_package(self):
        unpacked = os.path.join(self.work, "deb")
        run(["dpkg-deb", "--extract", self.deb, unpacked])
        files = tree(unpacked)
        self.assertEqual(files["usr/bin/zelvik-deziv"], "../lib/zelvik-deziv/zelvik-deziv")
        for path in ("usr/lib/zelvik-deziv/zelvik-deziv",
                     "usr/lib/zelvik-deziv/whisper-bin/whisper-server",
                     f"usr/share/applications/{APP_ID}.desktop",
                     f"usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
                     f"usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
                     f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                     "usr/share/doc/zelvik-deziv/copyright"):
            self.assertIn(path, files)
        self.assertEqual({path.split("/")[0] for path in files}, {"usr"})
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout.splitlines()
        self.assertTrue(all(" root/root " in line for line in listing), listing[:5])

        run(["desktop-file-validate",
             os.path.join(unpacked, f"usr/share/applications/{APP_ID}.desktop")])
        run(["appstreamcli", "validate", "--no-net",
             os.path.join(unpacked, f"usr/share/metainfo/{APP_ID}.metainfo.xml")])

        # The update package is the same folder, file for file.
        from_archive = os.path.join(self.work, "archive")
        with tarfile.open(self.archive) as archive:
            self.assertEqual({name.split("/")[0] for name in archive.getnames()},
                             {"zelvik-deziv"})
            archive.extractall(from_archive, filter="tar")
        folder = os.path.join(unpacked, "usr/lib/zelvik-deziv")
        packed = os.path.join(from_archive, "zelvik-deziv")
        self.assertEqual(tree(packed), tree(folder))
        for path, kind in tree(folder).items():
            if kind is False:
                self.assertTrue(filecmp.cmp(os.path.join(folder, path),
                                            os.path.join(packed, path), shallow=False), path)

    def test_lintian_finds_nothing_that_matters(self):
        result = run(["lintian", "--fail-on", "error,warning", "--no-tag-display-limit",
                      self.deb], check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    options, rest = parser.parse_known_args()
    SOURCE, BUILD, VERSION = options.source, options.build, options.version
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
