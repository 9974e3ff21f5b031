#!/usr/bin/env python3
"""Peak memory and time to end of pellarin-play on stations that send what no audio frame is made
of, served by icyserver.py on 127.0.0.1 without in-band metadata, at loopback speed:

  zeros         4 s of audio, then zeros without end
  tag+zeros     4 s of audio, then an ID3v2 header announcing 256 MiB and zeros without end
  zeros-first   zeros from the first byte
  tag-mid       4 s of audio, a real 64 MiB tag (a title, then padding), then the audio again
  lead-endless  a tag header announcing 256 MiB at the start, then zeros without end
  lead-real     a real 256 MiB tag holding a title at the start, then the audio

Each engine runs each station twice: once asked to quit after --quit-at seconds (the time to end
is from the quit to the process's exit), and, where the station cannot play on, once left alone
for up to --self-seconds, until it fails by itself (the time to end is from launch to exit, with
the moment the failure was reported). The first title reported stays "none": a tag's title is not
the stream's. Peak memory is the largest resident set of the whole process, against the target.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import threading
import time

TARGET_MIB = 200
TURN_AFTER = str(4 * 16000)  # four seconds of 128 kbit/s audio
CASES = [
    # name, icyserver arguments, whether the station plays on
    ("zeros", ["--turn", "zeros", "--turn-after", TURN_AFTER], False),
    ("tag+zeros", ["--turn", "id3-zeros", "--turn-after", TURN_AFTER], False),
    ("zeros-first", ["--turn", "zeros", "--turn-after", "0"], False),
    ("tag-mid", ["--turn", "id3-real", "--turn-after", TURN_AFTER, "--turn-size", str(64 << 20)], True),
    ("lead-endless", ["--id3-endless"], False),
    ("lead-real", ["--id3-size", str((1 << 28) - 1), "--id3-title", "Tag Artist - Tag Song"], True),
]


class Run:
    """One run of the tool: its output lines with the second each was read, when it exited and
    its peak resident memory."""

    def __init__(self, lines, exited, peak_mib, killed):
        self.lines = lines  # [(seconds since launch, line)]
        self.exited = exited  # seconds since launch
        self.peak_mib = peak_mib
        self.killed = killed  # did not end by itself within the allowance

    def first(self, pattern):
        for at, line in self.lines:
            if re.search(pattern, line):
                return at, line
        return None, None


def run_tool(command, allowance):
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               errors="replace", start_new_session=True)
    lines = []

    def read():
        for line in process.stdout:
            lines.append((time.monotonic() - started, line.rstrip("\n")))

    reader = threading.Thread(target=read)
    reader.start()
    killed = False
    while True:
        pid, _, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - started > allowance:
            killed = True
            os.killpg(process.pid, signal.SIGKILL)
            _, _, usage = os.wait4(process.pid, 0)
            break
        time.sleep(0.02)
    exited = time.monotonic() - started
    process.returncode = 0  # reaped above
    reader.join()
    return Run(lines, exited, usage.ru_maxrss / 1024.0, killed)


def start_server(here, audio, extra):
    server = subprocess.Popen([sys.executable, os.path.join(here, "icyserver.py"), "--file", audio,
                               "--metaint", "0"] + extra, stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    match = re.match(r"^port (\d+)$", line.strip())
    if not match:
        server.kill()
        sys.exit("the stream server did not start")
    return server, int(match.group(1))


def outcome(run):
    at, line = run.first(r"^pellarin-play: stream failed")
    if line:
        return "failed at %.1f s: %s" % (at, line.split(": ", 2)[-1])
    return "killed" if run.killed else "no failure (still going at the end)"


def first_title(run):
    _, line = run.first(r"^\[[ 0-9.]+ s\] title ")
    return line.split("] title ", 1)[1] if line else "none"


def measure(tool, engine, port, seconds, allowance):
    command = [tool, "http://127.0.0.1:%d/stream" % port, "--engine", engine, "--output", "null",
               "--seconds", str(seconds), "--no-debounce"]
    return run_tool(command, allowance)


def sound_seconds(run):
    _, line = run.first(r"^audio_seconds=")
    return line.split("=", 1)[1] if line else "n/a"


def print_row(case, engine, kind, run, ended):
    verdict = "met" if run.peak_mib < TARGET_MIB else "MISSED"
    print("%-12s %-9s %-5s %-52s %-24s %8s %10s %9.1f  (target < %d: %s)" % (
        case, engine, kind, outcome(run)[:52], first_title(run)[:24], sound_seconds(run), ended, run.peak_mib,
        TARGET_MIB, verdict))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="the pellarin-play executable")
    parser.add_argument("--audio", required=True, help="MP3 file the stations play")
    parser.add_argument("--engines", default="cbPlayer,asPlayer,frPlayer")
    parser.add_argument("--cases", default=",".join(case for case, _, _ in CASES))
    parser.add_argument("--quit-at", type=float, default=20.0, help="seconds before the quit")
    parser.add_argument("--self-seconds", type=float, default=90.0,
                        help="the longest a station is left to fail by itself")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    chosen = args.cases.split(",")

    print("Load: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("quit: asked to quit after %.0f s, ended = seconds from the quit to the exit" % args.quit_at)
    print("self: left alone, ended = seconds from launch to the exit")
    print("sound: seconds of sound that reached the output")
    print("%-12s %-9s %-5s %-52s %-24s %8s %10s %9s" % ("station", "engine", "run", "outcome", "first title",
                                                         "sound s", "ended s", "peak MiB"))
    for case, extra, plays_on in CASES:
        if case not in chosen:
            continue
        for engine in args.engines.split(","):
            runs = [("quit", args.quit_at)] + ([] if plays_on else [("self", args.self_seconds)])
            for kind, seconds in runs:
                server, port = start_server(here, args.audio, extra)
                try:
                    run = measure(args.tool, engine, port, seconds, seconds + 120)
                finally:
                    server.kill()
                    server.wait()
                if run.killed:
                    ended = ">%.0f" % (run.exited - (seconds if kind == "quit" else 0))
                elif kind == "quit":
                    quit_at, _ = run.first(r"^\[[ 0-9.]+ s\] done$")
                    ended = "%.2f" % (run.exited - quit_at) if quit_at is not None else "n/a"
                else:
                    ended = "%.2f" % run.exited
                print_row(case, engine, kind, run, ended)
                time.sleep(0.5)


if __name__ == "__main__":
    main()
