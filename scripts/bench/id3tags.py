#!/usr/bin/env python3
"""Peak memory of pellarin-play on stations that open with a huge ID3v2 tag, served by
icyserver.py on 127.0.0.1 without in-band metadata: the tag's title is not the stream's, so the
first title reported stays "none":

  endless  a tag header announcing 256 MiB, then zeros without end at loopback speed: the open
           fails once its network time-out (30 s) has passed
  real     a real 256 MiB tag holding a title (a TIT2 frame, then padding), then the MP3 audio

Prints for each engine and case how the run ended, the first title reported, the time to first
sound and the peak resident memory of the whole process, against the target.
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import run_for  # noqa: E402

TARGET_MIB = 200
TITLE = "Tag Artist - Tag Song"
CASES = [
    ("endless", ["--id3-endless"], 35),
    ("real", ["--id3-size", str((1 << 28) - 1), "--id3-title", TITLE], 15),
]


def start_server(here, audio, extra):
    server = subprocess.Popen([sys.executable, os.path.join(here, "icyserver.py"), "--file", audio,
                               "--metaint", "0"] + extra, stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    match = re.match(r"^port (\d+)$", line.strip())
    if not match:
        server.kill()
        sys.exit("the stream server did not start")
    return server, int(match.group(1))


def outcome(lines):
    for line in lines:
        if line.startswith("pellarin-play: stream failed"):
            return line.split(": ", 2)[-1]
    return "played"


def first_title(lines):
    for line in lines:
        match = re.match(r"^\[[ 0-9.]+ s\] title (.*)$", line)
        if match:
            return match.group(1)
    return "none"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="the pellarin-play executable")
    parser.add_argument("--audio", required=True, help="MP3 file served after the tag")
    parser.add_argument("--engines", default="cbPlayer,asPlayer")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))

    print("%-8s %-9s %-42s %-40s %14s %9s" % ("case", "engine", "outcome", "first title", "first sound ms",
                                               "peak MiB"))
    for case, extra, seconds in CASES:
        for engine in args.engines.split(","):
            server, port = start_server(here, args.audio, extra)
            try:
                command = [args.tool, "http://127.0.0.1:%d/stream" % port, "--engine", engine, "--output",
                           "null", "--seconds", str(seconds), "--no-debounce"]
                run = run_for(command, seconds + 15)
            finally:
                server.kill()
                server.wait()
            figures = dict(line.split("=", 1) for line in run.lines if re.match(r"^[a-z_]+=", line))
            verdict = "met" if run.peak_mib < TARGET_MIB else "MISSED"
            print("%-8s %-9s %-42s %-40s %14s %9.1f  (target < %d: %s)" % (
                case, engine, outcome(run.lines)[:42], first_title(run.lines)[:40],
                figures.get("first_sound_after_play_ms", "n/a"), run.peak_mib, TARGET_MIB, verdict))
            sys.stdout.flush()
            time.sleep(0.5)


if __name__ == "__main__":
    main()
