#!/usr/bin/env python3
"""A speech server on another machine, as the tests play it.

    stand_in_speech_server.py FOLDER [--plain] [--key KEY] [--answer TEXT]

Speaks both interfaces the program offers: whisper-server's POST /inference
(the program's form, answered as plain text) and the OpenAI-compatible POST
/v1/audio/transcriptions (answered as JSON {"text": ...}). It listens on a
free port of 127.0.0.1, over TLS unless --plain, and writes the port as its
first line on standard output once it listens.

With TLS it first makes, with openssl, a certificate authority and a server
certificate it signs for 127.0.0.1 and localhost (FOLDER/ca.pem, server.pem,
server-key.pem), and a second authority that signed nothing of it
(FOLDER/other-ca.pem).

Each request is appended as one JSON line to FOLDER/requests.jsonl: the path,
the Authorization header (null when absent), the client's port (one port per
connection) and the form's parts (text fields by value, the file as
{"filename", "type", "size"}).

Answers: 401 when --key is given and the request does not carry
"Authorization: Bearer KEY"; 400 with a JSON error when a field the interface
needs is missing or wrong; otherwise the answer text. Two files steer the
next request: FOLDER/next-status holding "STATUS BODY" answers that once; an
existing FOLDER/drop-next makes the server close the next connection without
answering (and removes the file)."""

import http.server
import json
import os
import ssl
import subprocess
import sys


def make_certificates(folder):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    for name in ("ca", "other-ca"):
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", f"{name}-key.pem", "-out", f"{name}.pem", "-days", "2",
                "-subj", f"/CN=Zelvik test {name}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "server-key.pem", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca-key.pem",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


def parse_form(content_type, body):
    """The parts of a multipart/form-data body: name -> (filename, type, bytes)."""
    if not content_type.startswith("multipart/form-data; boundary="):
        return None
    boundary = content_type.split("boundary=", 1)[1].encode()
    if not body.endswith(b"--" + boundary + b"--\r\n"):
        return None
    parts = {}
    for chunk in body.split(b"--" + boundary)[1:-1]:
        head, _, content = chunk[2:].partition(b"\r\n\r\n")
        lines = head.decode().split("\r\n")
        disposition = lines[0]
        name = disposition.split('name="', 1)[1].split('"', 1)[0]
        filename = None
        if 'filename="' in disposition:
            filename = disposition.split('filename="', 1)[1].split('"', 1)[0]
        part_type = None
        for line in lines[1:]:
            if line.lower().startswith("content-type:"):
                part_type = line.split(":", 1)[1].strip()
        parts[name] = (filename, part_type, content[:-2])
    return parts


def main():
    folder = sys.argv[1]
    args = sys.argv[2:]
    plain = "--plain" in args
    key = args[args.index("--key") + 1] if "--key" in args else None
    answer = args[args.index("--answer") + 1] if "--answer" in args else "Hello from far away."

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # The connection stays open between requests: without this, the
        # body written after the headers waits for the client's delayed
        # acknowledgement, tens of milliseconds no real server adds.
        disable_nagle_algorithm = True

        def log_message(self, *_):
            pass

        def reply(self, status, body, content_type):
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            drop = os.path.join(folder, "drop-next")
            if os.path.exists(drop):
                os.remove(drop)
                self.close_connection = True
                return
            form = parse_form(self.headers.get("Content-Type", ""), body) or {}
            record = {
                "path": self.path,
                "authorization": self.headers.get("Authorization"),
                "clientPort": self.client_address[1],
                "parts": {name: ({"filename": f, "type": t, "size": len(c)} if f is not None
                                 else c.decode(errors="replace"))
                          for name, (f, t, c) in form.items()},
            }
            with open(os.path.join(folder, "requests.jsonl"), "a") as log:
                log.write(json.dumps(record) + "\n")

            steer = os.path.join(folder, "next-status")
            if os.path.exists(steer):
                with open(steer) as f:
                    status, _, text = f.read().partition(" ")
                os.remove(steer)
                return self.reply(int(status), text, "application/json")
            if key is not None and self.headers.get("Authorization") != "Bearer " + key:
                return self.reply(401, json.dumps({"error": {"message": "Incorrect API key"}}),
                                  "application/json")
            audio = form.get("file")
            if not audio or audio[0] != "audio.wav" or not audio[2].startswith(b"RIFF"):
                return self.reply(400, json.dumps({"error": "no audio file"}), "application/json")
            if self.path.endswith("/v1/audio/transcriptions"):
                fields = {n: c.decode() for n, (f, _, c) in form.items() if f is None}
                if fields.get("response_format") != "json" or not fields.get("model"):
                    return self.reply(400, json.dumps({"error": {"message": "bad form"}}),
                                      "application/json")
                return self.reply(200, json.dumps({"text": answer}), "application/json")
            if self.path.endswith("/inference"):
                return self.reply(200, answer + "\n", "text/plain; charset=utf-8")
            return self.reply(404, "File Not Found", "text/plain")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if not plain:
        make_certificates(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"),
                                os.path.join(folder, "server-key.pem"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
