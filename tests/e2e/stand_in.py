"""The real program with stand-ins around it, for the end-to-end tests that
dictate: the test PulseAudio daemon's microphone, speech made with espeak-ng,
a stand-in recognition server in place of whisper-server, and model files
that only need to exist."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness-x11"))
from x11_session import ProgramTestCase, UserSession, WebDriver, X11Desktop  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_SERVER = os.path.join(HERE, "fake_whisper_server.py")
PULSE_SCRIPT = os.path.join(HERE, "..", "harness", "pulse.sh")


def pulse_env(pulse_dir):
    """The variables that reach the harness's PulseAudio daemon."""
    out = subprocess.run(["bash", PULSE_SCRIPT, "env", pulse_dir], capture_output=True,
                         text=True, check=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def models_dir(session):
    return session.path("data", "com.zelvik.voice", "models")


def add_stand_in_model(session, model_id):
    """A file where the program looks for the catalog model `model_id`."""
    os.makedirs(models_dir(session), exist_ok=True)
    with open(os.path.join(models_dir(session), f"ggml-{model_id}.bin"), "wb") as model:
        model.write(b"stand-in weights")


class StandInProgram:
    """A copy of the program in a folder of the session, with the stand-in
    server as its whisper-server and the test daemon as its sound server."""

    def __init__(self, session, binary, pulse):
        self.session = session
        self.pulse = pulse
        program_dir = session.path("program")
        os.makedirs(os.path.join(program_dir, "whisper-bin"), exist_ok=True)
        self.binary = os.path.join(program_dir, "zelvik-deziv")
        shutil.copy(binary, self.binary)
        shutil.copy(FAKE_SERVER, os.path.join(program_dir, "whisper-bin", "whisper-server"))
        self.engine_log = session.path("engine-requests.jsonl")
        self.answer_file = session.path("engine-answer.txt")
        self.status_file = session.path("engine-answer-status.txt")
        self.exit_flag = session.path("engine-exits-after")
        self.answer("Hello world.")
        # ALSA's default device goes to the test daemon, as on a desktop
        # with PulseAudio or PipeWire.
        shutil.copy(os.path.join(pulse["HOME"], ".asoundrc"), session.path("home"))

    def answer(self, text, status=200):
        """What the stand-in server answers from now on, and with which
        HTTP status."""
        with open(self.answer_file, "w", encoding="utf-8") as answer:
            answer.write(text)
        with open(self.status_file, "w") as answer_status:
            answer_status.write(str(status))

    def fail_engine_starts(self, after_seconds):
        """Servers started from now on end with status 1 after that many
        seconds, without ever answering."""
        with open(self.exit_flag, "w") as flag:
            flag.write(str(after_seconds))

    def start(self, **extra_env):
        """The program under WebDriver, with these variables added to its
        environment; the caller ends it with __exit__."""
        env = {"PULSE_SERVER": self.pulse["PULSE_SERVER"],
               "DEZIV_FAKE_ENGINE_LOG": self.engine_log,
               "DEZIV_FAKE_ANSWER_FILE": self.answer_file,
               "DEZIV_FAKE_ANSWER_STATUS_FILE": self.status_file,
               "DEZIV_FAKE_EXIT_AFTER": self.exit_flag, **extra_env}
        return WebDriver(self.session, self.binary, extra_env=env).__enter__()

    def engine_requests(self):
        try:
            with open(self.engine_log) as log:
                return [json.loads(line) for line in log]
        except OSError:
            return []


class Speech:
    """Spoken phrases, made once and played into the microphone."""

    def __init__(self, folder, pulse):
        self.folder = folder
        self.pulse = pulse
        self.made = {}

    def speak(self, words):
        """Plays the words into the microphone and returns their length in seconds."""
        if words not in self.made:
            path = os.path.join(self.folder, f"speech-{len(self.made)}.wav")
            subprocess.run(["espeak-ng", "-w", path, words], check=True)
            seconds = float(subprocess.run(["soxi", "-D", path], capture_output=True, text=True,
                                           check=True).stdout)
            self.made[words] = (path, seconds)
        path, seconds = self.made[words]
        subprocess.run(["paplay", "--device=deziv_mic_feed", path],
                       env=dict(os.environ, **self.pulse), check=True, timeout=60)
        return seconds


class StandInTestCase(ProgramTestCase):
    """A private desktop and the test microphone for the class, with speech
    kept for the whole class; a fresh user for each test. The suite sets
    pulse_dir before it runs."""

    pulse_dir = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = X11Desktop().__enter__()
        cls.pulse = pulse_env(StandInTestCase.pulse_dir)
        cls.speech_dir = tempfile.mkdtemp(prefix="deziv-speech-")
        cls.speech = Speech(cls.speech_dir, cls.pulse)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.speech_dir, ignore_errors=True)
        cls.desktop.__exit__(None, None, None)

    def setUp(self):
        self.session = UserSession(self.desktop).__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
