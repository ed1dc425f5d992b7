#!/usr/bin/env python3
"""Fails when an include under src/ reaches up or sideways past its layer.

The layers, bottom up: base; net, settings and commands (the command surface
and the hotkey service's interface, beside base); sound and the subsystems;
lib. Each folder lists the project folders it may include (its own is always
allowed); only lib may include the desktop libraries (GLib, GTK, WebKit, the
indicator, X11, xkbcommon, libxdo, libsecret, the Wayland client library and the
client code generated from protocol descriptions), only net the HTTP library (curl) and only
sound the sound libraries (ALSA, libpulse). A folder not listed here fails the
check until it is given a place."""

import pathlib
import re
import sys

ALLOWED = {
    "base": set(),
    "net": {"base"},
    "settings": {"base"},
    "commands": {"base"},
    "cues": {"settings", "base"},
    "engine": {"commands", "settings", "net", "base"},
    "models": {"commands", "settings", "net", "base"},
    "updater": {"engine", "commands", "settings", "net", "base"},
    "sound": {"base"},
    "playback": {"sound", "cues", "commands", "settings", "base"},
    "audio": {"sound", "playback", "cues", "engine", "models", "commands", "settings", "net",
              "base"},
    "lib": None,  # the top: may include every folder
}

# Headers of the desktop libraries, by the path they are included with.
GUI_HEADER = re.compile(
    r"^(glib|glib-object|glib-unix|gio|gobject|gdk|gdk-pixbuf|gtk|webkit2|webkit|jsc|libsoup"
    r"|X11|xkbcommon|libayatana-appindicator|libappindicator|xdo|wayland|libsecret)(\.h$|[-/])"
    r"|.*-client-protocol\.h$")
# The HTTP library's headers: every request goes through the client in net.
CURL_HEADER = re.compile(r"^curl/")
# Headers of the sound libraries.
SOUND_HEADER = re.compile(r"^(alsa|pulse)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def problems(src: pathlib.Path):
    folders = {path.name for path in src.iterdir() if path.is_dir()}
    for folder in sorted(folders):
        if folder not in ALLOWED:
            yield f"src/{folder}: a folder with no place in the layers"
            continue
        allowed = ALLOWED[folder]
        for path in sorted((src / folder).rglob("*")):
            if path.suffix not in {".hpp", ".cpp", ".h", ".c"}:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                where = f"{path.relative_to(src.parent)}:{number}"
                included = match.group(2)
                if folder != "lib" and GUI_HEADER.match(included):
                    yield f"{where}: {included} is a desktop header; only src/lib includes those"
                if folder != "net" and CURL_HEADER.match(included):
                    yield f"{where}: {included} is a curl header; only src/net includes those"
                if folder != "sound" and SOUND_HEADER.match(included):
                    yield (f"{where}: {included} is a sound library header;"
                           " only src/sound includes those")
                top = included.split("/", 1)[0]
                if match.group(1) == '"' and "/" in included and top in folders:
                    if allowed is not None and top != folder and top not in allowed:
                        yield f"{where}: src/{folder} may not include {included}"


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
    found = list(problems(src))
    for problem in found:
        print(problem)
    print(f"layering: {len(found)} problem(s) in {src}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
