"""The layering check on small made-up source trees."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_layering import problems  # noqa: E402


class LayeringTest(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as top:
            src = pathlib.Path(top) / "src"
            for name, text in files.items():
                path = src / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            return list(problems(src))

    def test_allowed_includes_pass(self):
        self.assertEqual(self.check({
            "base/result.hpp": "#include <string>\n",
            "settings/config.hpp": '#include "base/result.hpp"\n',
            "net/http_client.cpp": '#include <curl/curl.h>\n#include "base/result.hpp"\n',
            "models/download.cpp": '#include "net/http_client.hpp"\n',
            "sound/alsa_pcm.hpp": '#include <alsa/asoundlib.h>\n#include "base/result.hpp"\n',
            "sound/pulse_server.hpp": "#include <pulse/pulseaudio.h>\n",
            "playback/cue_player.hpp": '#include "sound/audio_output.hpp"\n',
            "audio/capture.cpp": '#include "settings/config.hpp"\n#include "sound/alsa_input.hpp"\n'
                                 '#include "playback/cue_request.hpp"\n',
            "lib/shell.cpp": '#include <gtk/gtk.h>\n#include <X11/Xlib.h>\n#include "audio/capture.hpp"\n',
        }), [])

    def test_reaching_up_or_for_the_desktop_fails(self):
        cases = {
            "base including a project folder": {"base/a.hpp": '#include "settings/config.hpp"\n',
                                                  "settings/config.hpp": ""},
            "commands including a subsystem": {"commands/a.cpp": '#include "audio/capture.hpp"\n',
                                                "audio/capture.hpp": ""},
            "commands including the settings": {"commands/a.cpp": '#include "settings/config.hpp"\n',
                                                 "settings/config.hpp": ""},
            "sound including cue playback": {"sound/a.cpp": '#include "playback/cue_player.hpp"\n',
                                              "playback/cue_player.hpp": ""},
            "sound including settings": {"sound/a.cpp": '#include "settings/config.hpp"\n',
                                          "settings/config.hpp": ""},
            "ALSA outside sound": {"audio/a.cpp": "#include <alsa/asoundlib.h>\n"},
            "libpulse outside sound": {"playback/a.cpp": "#include <pulse/pulseaudio.h>\n"},
            "a subsystem including the shell": {"engine/a.cpp": '#include "lib/core.hpp"\n',
                                                 "lib/core.hpp": ""},
            "net reaching up": {"net/a.cpp": '#include "settings/config.hpp"\n',
                                "settings/config.hpp": ""},
            "the updater reaching into models": {"updater/a.cpp": '#include "models/catalog.hpp"\n',
                                                 "models/catalog.hpp": ""},
            "curl outside net": {"updater/a.cpp": "#include <curl/curl.h>\n"},
            "GTK outside lib": {"audio/a.cpp": "#include <gtk/gtk.h>\n"},
            "GLib outside lib": {"playback/a.cpp": "#  include <glib.h>\n"},
            "X11 outside lib": {"commands/hotkey.cpp": "#include <X11/extensions/XInput2.h>\n"},
            "libxdo outside lib": {"audio/keys.cpp": "#include <xdo.h>\n"},
            "xkbcommon outside lib": {"audio/keys.cpp": "#include <xkbcommon/xkbcommon.h>\n"},
            "Wayland outside lib": {"audio/keys.cpp": "#include <wayland-client.h>\n"},
            "generated protocol code outside lib": {
                "audio/keys.cpp": '#include "virtual-keyboard-unstable-v1-client-protocol.h"\n'},
            "WebKit outside lib": {"base/a.hpp": "#include <webkit2/webkit2.h>\n"},
            "a folder with no layer": {"extras/a.cpp": "\n"},
        }
        for name, files in cases.items():
            with self.subTest(name):
                self.assertEqual(len(self.check(files)), 1, name)


if __name__ == "__main__":
    unittest.main()
