#!/usr/bin/env python3
"""Measures players on one local stream: CPU seconds per minute of audio and time to first sound.

Each player runs twice: once quietly for the CPU figure (the process's user + system time, taken
from the kernel when it is reaped), once briefly with just enough output to see its first sound.
"""

import argparse
import os
import re
import resource
import signal
import subprocess
import sys
import threading
import time


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_for(command, seconds, watch=None):
    """Runs `command` for about `seconds` (it may end earlier by itself). Returns (cpu seconds,
    seconds from launch to the first output line matching `watch`, or None, output lines)."""
    cpu_before = children_cpu()
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, errors="replace", start_new_session=True)
    first = []
    lines = []

    def read():
        for line in process.stdout:
            lines.append(line.rstrip("\n"))
            if watch and not first and watch(line):
                first.append(time.monotonic() - started)

    reader = threading.Thread(target=read)
    reader.start()
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGINT)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    reader.join()
    return children_cpu() - cpu_before, (first[0] if first else None), lines


def ffmpeg_first_output(line):
    match = re.match(r"out_time_us=(\d+)", line)
    return bool(match) and int(match.group(1)) > 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--url", required=True)
    parser.add_argument("--tool", required=True, help="the pellarin-play executable")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--gains", default="4,3,2,1,0,-1,-2,-1,0,1,2,3")
    args = parser.parse_args()
    if not re.match(r"^https?://127\.0\.0\.1[:/]", args.url):
        sys.exit("the benchmark plays loopback addresses only")

    url = args.url
    gst_uri = url
    results = []

    # Our engine. It prints its own first sound; the debounce of play requests is not counted,
    # and it runs a second longer so that it too plays `seconds` of audio.
    tool = [args.tool, url, "--output", "null", "--gains", args.gains]
    cpu, _, lines = run_for(tool + ["--seconds", str(args.seconds + 1.1)], args.seconds + 15)
    figures = dict(line.split("=", 1) for line in lines if re.match(r"^[a-z_]+=", line))
    first = figures.get("first_sound_after_start_ms")
    results.append(("pellarin-play cbPlayer, equaliser on", cpu, float(first) / 1000 if first else None))
    print("\n".join(line for line in lines if line.startswith("[")), flush=True)

    ffmpeg = ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-i", url]
    cpu, _, _ = run_for(ffmpeg + ["-t", str(args.seconds), "-f", "null", "-"], args.seconds + 15)
    progress = ["-t", "3", "-progress", "pipe:1", "-stats_period", "0.02", "-f", "null", "-"]
    _, first, _ = run_for(ffmpeg + progress, 8, ffmpeg_first_output)
    results.append(("ffmpeg -re -f null", cpu, first))

    playbin = ["gst-launch-1.0", "-q", "playbin", "uri=" + gst_uri, "audio-sink=fakesink sync=true",
               "video-sink=fakesink"]
    cpu, _, _ = run_for(playbin, args.seconds)
    verbose = ["gst-launch-1.0", "-v", "playbin", "uri=" + gst_uri,
               "audio-sink=fakesink sync=true silent=false", "video-sink=fakesink"]
    _, first, _ = run_for(verbose, 8, lambda line: "last-message = chain" in line)
    results.append(("gst-launch playbin fakesink sync=true", cpu, first))

    print()
    print("%-40s %14s %16s" % ("player", "CPU s/min", "first sound ms"))
    for name, cpu, first in results:
        first_text = "%.0f" % (first * 1000) if first is not None else "n/a"
        print("%-40s %14.3f %16s" % (name, cpu * 60.0 / args.seconds, first_text))

    ours_cpu, ffmpeg_cpu = results[0][1], results[1][1]
    firsts = [first for _, _, first in results[1:] if first is not None]
    print()
    print("CPU ratio to ffmpeg -re: %.2f (target <= 1.5)" % (ours_cpu / ffmpeg_cpu if ffmpeg_cpu else float("nan")))
    if results[0][2] is not None and firsts:
        print("first sound vs the faster peer: %.0f ms vs %.0f ms (target: not later)"
              % (results[0][2] * 1000, min(firsts) * 1000))


if __name__ == "__main__":
    main()
