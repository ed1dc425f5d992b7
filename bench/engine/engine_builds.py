"""What the portable whisper-server costs in recognition time against the one
built for this machine's CPU.

Both servers run side by side on free ports with the same model; transcription
requests of the same phrase go to them in turn, and the medians and their ratio
are printed. Use a model of a real size: deziv_make_test_model --tiny writes one
with tiny.en's shape (its text is gibberish, its work is real).

Usage: python3 bench/engine/engine_builds.py --model FILE
           [--native DIR] [--portable DIR] [--rounds N]
(defaults: whisper-bin, from scripts/fetch-engine; build-package/engine, from
scripts/fetch-engine --portable or scripts/package)
"""

import argparse
import io
import math
import os
import random
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import wave

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def phrase_wav(seconds=6.0, rate=16000):
    """A voiced-sounding phrase: gliding harmonics with syllable-like bursts and noise."""
    rng = random.Random(7)
    samples = []
    for i in range(int(seconds * rate)):
        t = i / rate
        pitch = 140 + 30 * math.sin(2 * math.pi * 0.7 * t)
        envelope = max(0.0, math.sin(2 * math.pi * 3.1 * t)) ** 2
        voice = sum(math.sin(2 * math.pi * pitch * k * t) / k for k in range(1, 6))
        samples.append(0.25 * envelope * voice + 0.01 * rng.uniform(-1, 1))
    out = io.BytesIO()
    with wave.open(out, "wb") as wav:
        wav.setnchannels(1)
        wav.setsampwidth(2)
        wav.setframerate(rate)
        wav.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767))
                                 for s in samples))
    return out.getvalue()


def multipart(fields, wav):
    boundary = "deziv-bench-boundary"
    body = b""
    for name, value in fields.items():
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                 f"{value}\r\n").encode()
    body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; "
             "filename=\"phrase.wav\"\r\nContent-Type: audio/wav\r\n\r\n").encode()
    body += wav + f"\r\n--{boundary}--\r\n".encode()
    return body, f"multipart/form-data; boundary={boundary}"


class Server:
    def __init__(self, name, folder, model, threads):
        self.name = name
        self.port = free_port()
        self.log = tempfile.TemporaryFile(mode="w+")
        if not os.access(os.path.join(folder, "whisper-server"), os.X_OK):
            sys.exit(f"no whisper-server in {folder}")
        # Run from a copy under another name: Zelvik Deziv sweeps away every process
        # named whisper-server when it starts, and other checkouts may start it meanwhile.
        self.copy = tempfile.TemporaryDirectory(prefix="deziv-bench-")
        shutil.copytree(folder, self.copy.name, dirs_exist_ok=True)
        executable = os.path.join(self.copy.name, "bench-server")
        os.rename(os.path.join(self.copy.name, "whisper-server"), executable)
        self.process = subprocess.Popen(
            [executable, "-m", model, "--host", "127.0.0.1", "--port", str(self.port),
             "-t", str(threads)],
            cwd=self.copy.name, stdout=self.log, stderr=subprocess.STDOUT)
        self.times = []

    def url(self):
        return f"http://127.0.0.1:{self.port}/inference"

    def wait_ready(self, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.log.seek(0)
                sys.exit(f"{self.name} whisper-server ended:\n{self.log.read()[-3000:]}")
            try:
                urllib.request.urlopen(urllib.request.Request(self.url(), data=b""), timeout=1)
                return
            except urllib.error.HTTPError:
                return
            except OSError:
                time.sleep(0.2)
        sys.exit(f"{self.name} whisper-server did not answer in {timeout} s")

    def transcribe(self, body, content_type):
        request = urllib.request.Request(self.url(), data=body,
                                         headers={"Content-Type": content_type})
        start = time.perf_counter()
        with urllib.request.urlopen(request, timeout=600) as response:
            response.read()
        return time.perf_counter() - start

    def backend_lines(self):
        self.log.seek(0)
        lines = [line for line in self.log.read().splitlines()
                 if re.search(r"load_backend|system_info", line)]
        return "\n".join(dict.fromkeys(lines))  # each once, in order

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.copy.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model", required=True)
    parser.add_argument("--native", default=os.path.join(ROOT, "whisper-bin"))
    parser.add_argument("--portable", default=os.path.join(ROOT, "build-package", "engine"))
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()

    threads = min(len(os.sched_getaffinity(0)), 8)
    servers = [Server("native", options.native, options.model, threads),
               Server("portable", options.portable, options.model, threads)]
    try:
        for server in servers:
            server.wait_ready()
        body, content_type = multipart(
            {"temperature": "0.0", "temperature_inc": "0.0", "response_format": "text"},
            phrase_wav())
        for server in servers:  # warm-up: first touches of the model's pages
            server.transcribe(body, content_type)
        for round_number in range(options.rounds):
            # Alternate the order so that neither build always goes first.
            for server in servers[::1 if round_number % 2 == 0 else -1]:
                server.times.append(server.transcribe(body, content_type))
    finally:
        for server in servers:
            server.stop()

    print(f"{threads} threads, {options.rounds} requests each, a 6 s phrase")
    for server in servers:
        print(f"{server.name:9} median {statistics.median(server.times):7.3f} s   "
              f"min {min(server.times):7.3f} s")
    native, portable = (statistics.median(s.times) for s in servers)
    print(f"portable / native: {portable / native:.3f}")
    print("portable build's CPU backend:")
    print(servers[1].backend_lines() or "  (not reported)")


if __name__ == "__main__":
    main()
