#!/usr/bin/env python3
"""An Icecast-like stream server on 127.0.0.1 for benchmarks.

Serves one MP3 file, looped, at /stream: a burst on connect, then real-time pace at the given
bit rate, with in-band StreamTitle metadata for clients that ask for it. Prints "port <n>" once
it listens, then serves until killed.
"""

import argparse
import socket
import socketserver
import sys
import time


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--file", required=True, help="MP3 file to serve, looped")
    parser.add_argument("--bitrate", type=int, default=128, help="pace in kbit/s")
    parser.add_argument("--burst", type=int, default=64 * 1024, help="bytes sent at once on connect")
    parser.add_argument("--chunk", type=int, default=4096, help="audio bytes per write once pacing starts")
    parser.add_argument("--metaint", type=int, default=16000, help="audio bytes between metadata blocks")
    parser.add_argument("--title", default="Bench Artist - Bench Song")
    parser.add_argument("--port", type=int, default=0)
    return parser.parse_args()


def metadata_block(text):
    data = text.encode("utf-8")
    blocks = (len(data) + 15) // 16
    return bytes([blocks]) + data.ljust(blocks * 16, b"\0")


class StreamHandler(socketserver.BaseRequestHandler):
    def handle(self):
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 16384:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            request += chunk
        lines = request.split(b"\r\n")
        parts = lines[0].split()
        path = parts[1].decode("latin-1") if len(parts) > 1 else ""
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            headers[name.strip().lower()] = value.strip()
        if path != "/stream":
            self.request.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return

        settings = self.server.settings
        with_meta = headers.get(b"icy-metadata") == b"1"
        head = "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name:Bench\r\nicy-br:%d\r\n" % settings.bitrate
        if with_meta:
            head += "icy-metaint:%d\r\n" % settings.metaint
        self.request.sendall((head + "\r\n").encode("latin-1"))
        self.stream(with_meta)

    def stream(self, with_meta):
        settings = self.server.settings
        audio = self.server.audio
        byte_rate = settings.bitrate * 1000 / 8
        position = 0  # in the looped file
        sent = 0  # audio bytes sent on this connection
        until_meta = settings.metaint
        first_block = True
        started = time.monotonic()
        try:
            while True:
                # Whole chunks at the pace of the bit rate, as a source feeding the server would.
                allowed = settings.burst + byte_rate * (time.monotonic() - started)
                if allowed - sent < settings.chunk and sent >= settings.burst:
                    time.sleep((sent + settings.chunk - allowed) / byte_rate)
                    continue
                size = settings.chunk
                if with_meta:
                    size = min(size, until_meta)
                chunk = audio[position:position + size]
                if len(chunk) < size:
                    chunk += audio[: size - len(chunk)]
                position = (position + size) % len(audio)
                out = chunk
                sent += size
                if with_meta:
                    until_meta -= size
                    if until_meta == 0:
                        out += metadata_block("StreamTitle='%s';" % settings.title) if first_block else b"\0"
                        first_block = False
                        until_meta = settings.metaint
                self.request.sendall(out)
        except (BrokenPipeError, ConnectionResetError):
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    settings = parse_args()
    with open(settings.file, "rb") as source:
        audio = source.read()
    if not audio:
        sys.exit("empty audio file")
    with Server(("127.0.0.1", settings.port), StreamHandler) as server:
        server.settings = settings
        server.audio = audio
        print("port %d" % server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
