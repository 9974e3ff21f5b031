#!/usr/bin/env python3
"""Measures players on one local stream: CPU seconds per minute of audio and time to first sound.

CPU is the whole process's user + system time from launch to exit (taken from the kernel when it
is reaped) divided by the minutes of audio it played. ffmpeg and playbin run a second time,
briefly, with just enough output to see their first sound; our tool reports its own.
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


# The built-in "Rock" preset: every band changes the sound, none is skipped as flat.
ROCK = "5,5,4,3,1.5,-0.5,-1,0.5,2.5,3.5,4.5,5"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--url", required=True)
    parser.add_argument("--tool", required=True, help="the pellarin-play executable")
    parser.add_argument("--seconds", type=float, default=60.0, help="seconds of audio per player")
    parser.add_argument("--gains", default=ROCK)
    args = parser.parse_args()
    if not re.match(r"^https?://127\.0\.0\.1[:/]", args.url):
        sys.exit("the benchmark plays loopback addresses only")

    url = args.url
    seconds = args.seconds
    results = []  # (name, cpu seconds, audio seconds, first sound from launch in seconds or None)

    # Our engine, started at once (the 1 s debounce of play requests is not counted; the 100 ms
    # pause before the stream start is). The tool reports how long its output has been sounding.
    tool = [args.tool, url, "--output", "null", "--gains", args.gains, "--no-debounce",
            "--seconds", str(seconds + 0.5)]
    cpu, play_at, lines = run_for(tool, seconds + 15, lambda line: "play requested" in line)
    figures = dict(line.split("=", 1) for line in lines if re.match(r"^[a-z_]+=", line))
    audio = float(figures["audio_seconds"]) if "audio_seconds" in figures else None
    after_play = figures.get("first_sound_after_play_ms")
    ours_after_play = float(after_play) / 1000 if after_play and after_play != "n/a" else None
    first = play_at + ours_after_play if play_at is not None and ours_after_play is not None else None
    results.append(("pellarin-play cbPlayer, equaliser on", cpu, audio, first))
    # Its events, without the title repeated at every tag poll.
    seen_titles = set()
    for line in lines:
        if not line.startswith("["):
            continue
        event = line.split("] ", 1)[-1]
        if event.startswith("title "):
            if event in seen_titles:
                continue
            seen_titles.add(event)
        print(line)
    sys.stdout.flush()

    # ffmpeg ends by itself once it has written `seconds` of audio at real-time pace.
    ffmpeg = ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-i", url]
    cpu, _, _ = run_for(ffmpeg + ["-t", str(seconds), "-f", "null", "-"], seconds + 15)
    progress = ["-t", "3", "-progress", "pipe:1", "-stats_period", "0.02", "-f", "null", "-"]
    _, first, _ = run_for(ffmpeg + progress, 8, ffmpeg_first_output)
    results.append(("ffmpeg -re -f null", cpu, seconds, first))

    # playbin plays until it is interrupted: it runs for its time to first sound plus `seconds`.
    verbose = ["gst-launch-1.0", "-v", "playbin", "uri=" + url,
               "audio-sink=fakesink sync=true silent=false", "video-sink=fakesink"]
    _, first, _ = run_for(verbose, 8, lambda line: "last-message = chain" in line)
    playbin = ["gst-launch-1.0", "-q", "playbin", "uri=" + url, "audio-sink=fakesink sync=true",
               "video-sink=fakesink"]
    cpu, _, _ = run_for(playbin, seconds + (first or 0.0))
    results.append(("gst-launch playbin fakesink sync=true", cpu, seconds, first))

    print()
    print("CPU: user + system time of the whole process, launch to exit, per minute of audio played.")
    print("First sound: from launching the process to its first audio at the output (ours: the")
    print("null output's first non-silent frame; ffmpeg: first progress report with output time;")
    print("playbin: first buffer reaching the fake sink).")
    print()
    print("%-40s %10s %10s %16s" % ("player", "CPU s/min", "audio s", "first sound ms"))
    for name, cpu, audio, first in results:
        per_minute = "%.3f" % (cpu * 60.0 / audio) if audio else "n/a"
        audio_text = "%.1f" % audio if audio else "n/a"
        first_text = "%.0f" % (first * 1000) if first is not None else "n/a"
        print("%-40s %10s %10s %16s" % (name, per_minute, audio_text, first_text))
    if ours_after_play is not None:
        print("pellarin-play from the play request to first sound: %.0f ms (includes the 100 ms pause"
              " before the stream start)" % (ours_after_play * 1000))

    print()
    ours, ffmpeg_result = results[0], results[1]
    if ours[2] and ffmpeg_result[1]:
        ratio = (ours[1] / ours[2]) / (ffmpeg_result[1] / ffmpeg_result[2])
        print("CPU ratio to ffmpeg -re: %.2f (target <= 1.5)" % ratio)
    firsts = [first for _, _, _, first in results[1:] if first is not None]
    if ours[3] is not None and firsts:
        print("first sound vs the faster peer: %.0f ms vs %.0f ms (target: not later)"
              % (ours[3] * 1000, min(firsts) * 1000))


if __name__ == "__main__":
    main()
