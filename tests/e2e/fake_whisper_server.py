#!/usr/bin/env python3
"""A stand-in for whisper-server in the end-to-end tests.

The program starts it like the real server (it reads --host and --port and
ignores the rest). POST /inference with the program's form answers the text
in the file $DEZIV_FAKE_ANSWER_FILE, read afresh for each request (default
"Hello world." when the variable is not set); every form it receives is
appended as one JSON line to $DEZIV_FAKE_ENGINE_LOG, if set, so a test can
check what was sent: the text fields, the WAV's rate and length, and its
loudness as the RMS of each 10 ms ("envelope"). Anything it cannot read is answered with 400.

When the file named by $DEZIV_FAKE_EXIT_AFTER exists as it starts, it acts
as a server that fails while loading its model: it never answers, and ends
with exit status 1 that many seconds (the file's text) after its start."""

import http.server
import json
import math
import os
import struct
import sys
import time


def argument(name, default):
    args = sys.argv[1:]
    return args[args.index(name) + 1] if name in args else default


def parse_form(content_type, body):
    """The parts of a multipart/form-data body: name -> (filename, bytes)."""
    if not content_type.startswith("multipart/form-data; boundary="):
        return None
    boundary = content_type.split("boundary=", 1)[1].encode()
    if not body.endswith(b"--" + boundary + b"--\r\n"):
        return None
    parts = {}
    for chunk in body.split(b"--" + boundary)[1:-1]:
        head, _, content = chunk[2:].partition(b"\r\n\r\n")
        disposition = head.split(b"\r\n")[0].decode()
        name = disposition.split('name="', 1)[1].split('"', 1)[0]
        filename = disposition.split('filename="', 1)[1].split('"', 1)[0] \
            if 'filename="' in disposition else None
        parts[name] = (filename, content[:-2])
    return parts


def envelope(pcm, window):
    """The RMS (full scale 1) of each `window` 16-bit samples."""
    samples = struct.unpack(f"<{len(pcm) // 2}h", pcm[:len(pcm) // 2 * 2])
    levels = []
    for start in range(0, len(samples) - window + 1, window):
        part = samples[start:start + window]
        levels.append(round(math.sqrt(sum(x * x for x in part) / window) / 32768, 6))
    return levels


def answer_text():
    path = os.environ.get("DEZIV_FAKE_ANSWER_FILE")
    if not path:
        return "Hello world."
    with open(path, encoding="utf-8") as answer:
        return answer.read()


def answer_status():
    """The HTTP status of the answers, 200 unless a test asks for a failure."""
    path = os.environ.get("DEZIV_FAKE_ANSWER_STATUS_FILE")
    try:
        with open(path) as status:
            return int(status.read())
    except (TypeError, OSError, ValueError):
        return 200


def describe_form(parts):
    """What the log keeps of a form: its text fields and the WAV's shape."""
    wav = parts["file"][1]
    record = {name: value.decode(errors="replace")
              for name, (filename, value) in parts.items() if filename is None}
    record["filename"] = parts["file"][0]
    record["riff"] = wav[:4] == b"RIFF" and wav[8:12] == b"WAVE"
    record["rate"] = struct.unpack("<I", wav[24:28])[0] if len(wav) >= 44 else 0
    record["seconds"] = (len(wav) - 44) / 32000
    record["envelope"] = envelope(wav[44:], 160)
    return record


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length)
        parts = parse_form(self.headers.get("Content-Type", ""), body)
        if self.path != "/inference" or not parts or "file" not in parts:
            self.answer(400, "bad request")
            return
        # Examining the audio takes this server tens of milliseconds, so it
        # happens only when someone reads the log: without one, it answers
        # at once, as the benchmarks need.
        log = os.environ.get("DEZIV_FAKE_ENGINE_LOG")
        if log:
            with open(log, "a") as out:
                out.write(json.dumps(describe_form(parts)) + "\n")
        self.answer(answer_status(), answer_text())

    def answer(self, status, text):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    # This server closes each connection first, so the port keeps sockets in
    # TIME_WAIT for a minute afterwards. whisper-server binds with SO_REUSEPORT,
    # which can take the port over from those only if they had it too.
    allow_reuse_port = True


def fail_while_loading():
    flag = os.environ.get("DEZIV_FAKE_EXIT_AFTER")
    try:
        with open(flag) as seconds:
            delay = float(seconds.read())
    except (TypeError, OSError):
        return
    time.sleep(delay)
    # As whisper-server does, it says why on its way out.
    print("error: failed to initialize whisper context", file=sys.stderr, flush=True)
    sys.exit(1)


def main():
    fail_while_loading()
    server = Server(
        (argument("--host", "127.0.0.1"), int(argument("--port", "5292"))), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
