#!/usr/bin/env python3
"""An Icecast-like stream server on 127.0.0.1 for benchmarks.

Serves one MP3 file, looped, at /stream: a burst on connect, then real-time pace at the given
bit rate, with in-band StreamTitle metadata for clients that ask for it. Prints "port <n>" once
it listens, then serves until killed.

With --id3-size the body opens with an ID3v2.3 tag of that size (a TIT2 frame with --id3-title,
then zero padding), sent as fast as the client reads, before the audio; with --id3-endless the
tag's header is followed by zeros without end instead. Metadata blocks count the tag's bytes as
audio bytes, as a server relaying a file does.

With --turn the station turns once --turn-after audio bytes have gone out (at their pace): into
zeros without end ("zeros"), an ID3v2 header announcing 256 MiB and zeros without end ("id3-zeros"),
or a real tag of --turn-size bytes, after which the audio goes on ("id3-real"); all as fast as the
client reads.

The framing can change as the station plays (times are in seconds of audio sent): --framed-from
sends plain audio under a head that gives the interval until then (a server restarted behind a
relay), --framed-until stops the blocks then, and --slip makes the blocks come that many bytes late
(early when negative) once, after --slip-at. With --title-seconds the title changes that often and
a block holds it only when it changes (empty blocks otherwise); --title-every-block puts it in
every block. --once serves the file once and closes (an Ogg file cannot be looped).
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
    parser.add_argument("--metaint", type=int, default=16000, help="audio bytes between metadata blocks (0: none)")
    parser.add_argument("--title", default="Bench Artist - Bench Song")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--id3-size", type=int, default=0, help="bytes of ID3v2 tag before the audio")
    parser.add_argument("--id3-title", default="", help="the tag's TIT2 frame")
    parser.add_argument("--id3-endless", action="store_true", help="zeros without end after the tag's header")
    parser.add_argument("--turn", choices=["zeros", "id3-zeros", "id3-real"], help="what the audio turns into")
    parser.add_argument("--turn-after", type=int, default=0, help="audio bytes before the turn")
    parser.add_argument("--turn-size", type=int, default=64 * 1024 * 1024, help="bytes of the real tag")
    parser.add_argument("--content-type", default="audio/mpeg")
    parser.add_argument("--once", action="store_true", help="the file once, then the connection closes")
    parser.add_argument("--title-seconds", type=float, default=0, help="the title changes this often (0: never)")
    parser.add_argument("--title-every-block", action="store_true", help="every block holds the title")
    parser.add_argument("--framed-from", type=float, default=0, help="seconds of plain audio before the blocks")
    parser.add_argument("--framed-until", type=float, default=float("inf"), help="seconds after which no block")
    parser.add_argument("--slip", type=int, default=0, help="bytes the blocks come late once (early: negative)")
    parser.add_argument("--slip-at", type=float, default=0, help="seconds of audio before the slip")
    return parser.parse_args()


def syncsafe(size):
    return bytes((size >> shift) & 0x7F for shift in (21, 14, 7, 0))


def id3_header(size):
    return b"ID3\x03\x00\x00" + syncsafe(size)


def id3_frames(title):
    if not title:
        return b""
    text = b"\x00" + title.encode("latin-1")
    return b"TIT2" + len(text).to_bytes(4, "big") + b"\x00\x00" + text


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
        with_meta = headers.get(b"icy-metadata") == b"1" and settings.metaint > 0
        head = "ICY 200 OK\r\nContent-Type: %s\r\nicy-name:Bench\r\nicy-br:%d\r\n" % (
            settings.content_type, settings.bitrate)
        if with_meta:
            head += "icy-metaint:%d\r\n" % settings.metaint
        self.request.sendall((head + "\r\n").encode("latin-1"))
        self.until_meta = settings.metaint
        self.audio_sent = 0  # body bytes that are not blocks
        self.last_title = None
        self.slipped = settings.slip == 0
        try:
            if settings.id3_size > 0 or settings.id3_endless:
                self.send_tag(with_meta)
            self.stream(with_meta)
        except (BrokenPipeError, ConnectionResetError):
            return

    def send_body(self, data, with_meta):
        """Sends body bytes, with a metadata block wherever the interval wants one."""
        settings = self.server.settings
        out = bytearray()
        # A server that starts framing counts its interval from then on.
        framing = with_meta and self.seconds_sent() >= settings.framed_from
        while data:
            size = min(len(data), self.until_meta) if framing else len(data)
            out += data[:size]
            data = data[size:]
            self.audio_sent += size
            if framing:
                self.until_meta -= size
                if self.until_meta == 0:
                    out += self.next_block()
        self.request.sendall(out)

    def seconds_sent(self):
        return self.audio_sent / (self.server.settings.bitrate * 1000 / 8)

    def next_block(self):
        """The block due now (none once the station stopped framing), and the audio bytes until the
        next one."""
        settings = self.server.settings
        seconds = self.seconds_sent()
        self.until_meta = settings.metaint
        if not self.slipped and seconds >= settings.slip_at:
            self.slipped = True
            self.until_meta += settings.slip
        if seconds >= settings.framed_until:
            return b""
        title = settings.title
        if settings.title_seconds > 0:
            title = "%s %d" % (settings.title, int(seconds // settings.title_seconds) + 1)
        changed = title != self.last_title
        self.last_title = title
        if changed or settings.title_every_block:
            return metadata_block("StreamTitle='%s';" % title)
        return b"\0"

    def send_zeros_without_end(self, with_meta):
        zeros = bytes(64 * 1024)
        while True:
            self.send_body(zeros, with_meta)

    def send_real_tag(self, size, title, with_meta):
        zeros = bytes(64 * 1024)
        frames = id3_frames(title)
        self.send_body(id3_header(size) + frames, with_meta)
        left = size - len(frames)
        while left > 0:
            self.send_body(zeros[:min(left, len(zeros))], with_meta)
            left -= len(zeros)

    def send_tag(self, with_meta):
        settings = self.server.settings
        if settings.id3_endless:
            self.send_body(id3_header(settings.id3_size or (1 << 28) - 1), with_meta)
            self.send_zeros_without_end(with_meta)
        self.send_real_tag(settings.id3_size, settings.id3_title, with_meta)

    def send_turn(self, with_meta):
        settings = self.server.settings
        if settings.turn == "zeros":
            self.send_zeros_without_end(with_meta)
        elif settings.turn == "id3-zeros":
            self.send_body(id3_header((1 << 28) - 1), with_meta)
            self.send_zeros_without_end(with_meta)
        else:
            self.send_real_tag(settings.turn_size, "Turn Artist - Turn Song", with_meta)

    def stream(self, with_meta):
        settings = self.server.settings
        audio = self.server.audio
        byte_rate = settings.bitrate * 1000 / 8
        position = 0  # in the looped file
        sent = 0  # audio bytes sent on this connection
        started = time.monotonic()
        turned = not settings.turn
        while True:
            if not turned and sent >= settings.turn_after:
                turned = True
                self.send_turn(with_meta)
            # Whole chunks at the pace of the bit rate, as a source feeding the server would.
            allowed = settings.burst + byte_rate * (time.monotonic() - started)
            if allowed - sent < settings.chunk and sent >= settings.burst:
                time.sleep((sent + settings.chunk - allowed) / byte_rate)
                continue
            size = settings.chunk if turned else min(settings.chunk, settings.turn_after - sent)
            chunk = audio[position:position + size]
            if len(chunk) < size and settings.once:
                if chunk:
                    self.send_body(chunk, with_meta)
                return
            if len(chunk) < size:
                chunk += audio[: size - len(chunk)]
            position = (position + size) % len(audio)
            sent += size
            self.send_body(chunk, with_meta)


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
