#!/usr/bin/env python3
"""Measures players on one local stream: CPU seconds per minute of audio, time to first sound and
peak memory.

Players: our three engines through pellarin-play (cbPlayer and asPlayer with the equaliser on,
frPlayer, which has none), `ffmpeg -re` and GStreamer's bare playbin, each into an output that
takes the sound at playback pace and drops it.

CPU is the whole process's user + system time from launch to exit, and peak memory its largest
resident set, both as the kernel reports them when the process is reaped, divided by the minutes
of audio it played. ffmpeg and playbin run a second time, briefly, with just enough output to see
their first sound; our tool reports its own. Last, each engine's first play of a session: linked
into the tool, and through its module as the program plays it.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import threading
import time


class Run:
    """What one process did: CPU seconds, peak resident memory in MiB, seconds from launch to the
    first output line matching `watch` (or None), its output lines."""

    def __init__(self, cpu, peak_mib, first, lines):
        self.cpu = cpu
        self.peak_mib = peak_mib
        self.first = first
        self.lines = lines


def run_for(command, seconds, watch=None):
    """Runs `command` for about `seconds` (it may end earlier by itself) and reaps it itself, so
    the kernel's figures are this process's alone."""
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

    def reap(deadline):
        while True:
            pid, _, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                return usage
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.05)

    usage = reap(started + seconds)
    if usage is None:
        os.killpg(process.pid, signal.SIGINT)
        usage = reap(time.monotonic() + 5)
    if usage is None:
        os.killpg(process.pid, signal.SIGKILL)
        _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0  # reaped above
    reader.join()
    return Run(usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0,
               first[0] if first else None, lines)


def ffmpeg_first_output(line):
    match = re.match(r"out_time_us=(\d+)", line)
    return bool(match) and int(match.group(1)) > 0


# The built-in "Rock" preset: every band changes the sound, none is skipped as flat.
ROCK = "5,5,4,3,1.5,-0.5,-1,0.5,2.5,3.5,4.5,5"

ENGINES = [
    ("cbPlayer", "pellarin-play cbPlayer, equaliser on"),
    ("asPlayer", "pellarin-play asPlayer, equaliser on"),
    ("frPlayer", "pellarin-play frPlayer"),
]


class Result:
    def __init__(self, name, run, audio, first):
        self.name = name
        self.run = run
        self.audio = audio  # seconds of audio played, or None
        self.first = first  # seconds from launch to first sound, or None

    def cpu_per_minute(self):
        return self.run.cpu * 60.0 / self.audio if self.run and self.audio else None


def measure_engine(tool, engine, url, seconds, gains):
    # Started at once: the BASS engine's 1 s debounce of play requests is not counted; its 100 ms
    # pause before the stream start is. The tool reports how long its output has been sounding.
    command = [tool, url, "--engine", engine, "--output", "null", "--gains", gains, "--no-debounce",
               "--seconds", str(seconds + 0.5)]
    run = run_for(command, seconds + 15, lambda line: "play requested" in line)
    figures = dict(line.split("=", 1) for line in run.lines if re.match(r"^[a-z_]+=", line))
    audio = float(figures["audio_seconds"]) if "audio_seconds" in figures else None
    after_play = figures.get("first_sound_after_play_ms")
    after_play = float(after_play) / 1000 if after_play and after_play != "n/a" else None
    first = run.first + after_play if run.first is not None and after_play is not None else None
    return run, audio, first, after_play


def first_play(command):
    """The figures ("name=value" lines) of a short run that reports its first play, with the time
    its module took to load (module_load_ms) where it says so."""
    run = run_for(command, 20)
    figures = dict(line.split("=", 1) for line in run.lines if re.match(r"^[a-z_]+=", line))
    for line in run.lines:
        loaded = re.match(r"^## module \S+ loaded in ([0-9.]+) ms", line)
        if loaded:
            figures["module_load_ms"] = loaded.group(1)
    return figures


def measure_first_plays(tool, url, engines):
    """The first play of a session, from the play request to the engine's first "playing" report,
    with each engine's own settings (the BASS engine's 1 s debounce included): through the engine
    linked into pellarin-play, set up before the request, and through its module, loaded by the
    request as in the program (pellarin-first-play, next to pellarin-play, when it is built)."""
    module_tool = os.path.join(os.path.dirname(tool), "pellarin-first-play")
    print()
    print("First play of a session, play request to \"playing\" (ms):")
    for engine in engines:
        linked = first_play([tool, url, "--engine", engine, "--output", "null", "--seconds", "3"])
        line = "  %-9s linked %8s" % (engine, linked.get("playing_after_play_ms", "n/a"))
        if os.access(module_tool, os.X_OK):
            module = first_play([module_tool, url, "--engine", engine, "--output", "null", "--seconds", "3"])
            line += "   through its module %8s (the module loaded in %s ms; libraries %s -> %s)" % (
                module.get("playing_after_play_ms", "n/a"), module.get("module_load_ms", "n/a"),
                module.get("libraries_before_play", "n/a"), module.get("libraries_playing", "n/a"))
        print(line)
    sys.stdout.flush()


def print_events(name, lines):
    """The tool's events, without a title repeated at every tag poll."""
    print("%s:" % name)
    seen_titles = set()
    for line in lines:
        if line.startswith("pellarin-play:"):
            print("  " + line)
        if not line.startswith("["):
            continue
        event = line.split("] ", 1)[-1]
        if event.startswith("title "):
            if event in seen_titles:
                continue
            seen_titles.add(event)
        print("  " + line)
    sys.stdout.flush()


def ratio_line(label, value, reference, limit, unit=""):
    if value is None or reference is None or not reference:
        return "%s: n/a" % label
    ratio = value / reference
    verdict = "met" if ratio <= limit else "MISSED"
    return "%s: %.2f%s (target <= %.2f) %s" % (label, ratio, unit, limit, verdict)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--url", required=True)
    parser.add_argument("--tool", required=True, help="the pellarin-play executable")
    parser.add_argument("--seconds", type=float, default=60.0, help="seconds of audio per player")
    parser.add_argument("--gains", default=ROCK)
    parser.add_argument("--engines", default=",".join(engine for engine, _ in ENGINES),
                        help="comma-separated engines to measure")
    args = parser.parse_args()
    if not re.match(r"^https?://127\.0\.0\.1[:/]", args.url):
        sys.exit("the benchmark plays loopback addresses only")

    url = args.url
    seconds = args.seconds
    chosen = set(args.engines.split(","))
    results = {}
    after_play = {}

    for engine, name in ENGINES:
        if engine not in chosen:
            continue
        run, audio, first, from_play = measure_engine(args.tool, engine, url, seconds, args.gains)
        print_events(name, run.lines)
        results[engine] = Result(name, run, audio, first)
        after_play[engine] = from_play

    # ffmpeg ends by itself once it has written `seconds` of audio at real-time pace.
    ffmpeg = ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-re", "-i", url]
    run = run_for(ffmpeg + ["-t", str(seconds), "-f", "null", "-"], seconds + 15)
    progress = ["-t", "3", "-progress", "pipe:1", "-stats_period", "0.02", "-f", "null", "-"]
    first = run_for(ffmpeg + progress, 8, ffmpeg_first_output).first
    results["ffmpeg"] = Result("ffmpeg -re -f null", run, seconds, first)

    # playbin with the media-player engine's settings (audio only, software volume) plays until it
    # is interrupted: it runs for its time to first sound plus `seconds`.
    playbin = ["gst-launch-1.0", "playbin", "uri=" + url, "flags=audio+soft-volume"]
    verbose = playbin[:1] + ["-v"] + playbin[1:] + ["audio-sink=fakesink sync=true silent=false"]
    first = run_for(verbose, 8, lambda line: "last-message = chain" in line).first
    quiet = playbin[:1] + ["-q"] + playbin[1:] + ["audio-sink=fakesink sync=true"]
    run = run_for(quiet, seconds + (first or 0.0))
    results["playbin"] = Result("gst-launch playbin fakesink sync=true", run, seconds, first)

    print()
    print("CPU: user + system time of the whole process, launch to exit, per minute of audio played.")
    print("First sound: from launching the process to its first audio at the output (cbPlayer,")
    print("asPlayer: the null output's first non-silent frame; frPlayer: the first decoded audio at")
    print("its sink once playing; ffmpeg: first progress report with output time; playbin: first")
    print("buffer rendered by the fake sink). Peak memory: largest resident set of the process.")
    print()
    print("%-40s %10s %10s %16s %12s" % ("player", "CPU s/min", "audio s", "first sound ms", "peak MiB"))
    for result in results.values():
        per_minute = result.cpu_per_minute()
        print("%-40s %10s %10s %16s %12s" % (
            result.name,
            "%.3f" % per_minute if per_minute is not None else "n/a",
            "%.1f" % result.audio if result.audio else "n/a",
            "%.0f" % (result.first * 1000) if result.first is not None else "n/a",
            "%.1f" % result.run.peak_mib if result.run else "n/a"))
    for engine, from_play in after_play.items():
        if from_play is not None:
            print("%s from the play request to first sound: %.0f ms" % (engine, from_play * 1000))

    print()
    ffmpeg_result = results["ffmpeg"]
    playbin_result = results["playbin"]
    for engine in ("cbPlayer", "asPlayer"):
        if engine not in results:
            continue
        ours = results[engine]
        print(ratio_line("%s CPU to ffmpeg -re" % engine, ours.cpu_per_minute(),
                         ffmpeg_result.cpu_per_minute(), 1.5))
        print(ratio_line("%s peak memory to ffmpeg -re" % engine, ours.run.peak_mib,
                         ffmpeg_result.run.peak_mib, 1.0))
    if "frPlayer" in results:
        ours = results["frPlayer"]
        print(ratio_line("frPlayer CPU to playbin", ours.cpu_per_minute(), playbin_result.cpu_per_minute(),
                         1.2))
        extra = ours.run.peak_mib - playbin_result.run.peak_mib
        print("frPlayer peak memory over playbin: %+.1f MiB (target <= +25) %s"
              % (extra, "met" if extra <= 25 else "MISSED"))
    measure_first_plays(args.tool, url, [engine for engine, _ in ENGINES if engine in chosen])

    print()
    firsts = [results[peer].first for peer in ("ffmpeg", "playbin") if results[peer].first is not None]
    for engine in ("cbPlayer", "asPlayer", "frPlayer"):
        if engine in results and results[engine].first is not None and firsts:
            print("%s first sound vs the faster peer: %.0f ms vs %.0f ms"
                  % (engine, results[engine].first * 1000, min(firsts) * 1000))


if __name__ == "__main__":
    main()
