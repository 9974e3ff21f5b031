#!/usr/bin/env python3
"""How pellarin-play's engines play stations whose ICY framing is hard to follow, served by
icyserver.py on 127.0.0.1 at the pace of their bit rate (a burst of two seconds first):

  int1, int2, int8, int16, int64   MP3 framed at that interval: an empty block after each run of
                                   audio and a title block when the title changes (every 10 s)
  int1-every                       MP3 at an interval of 1 with the title in every block
  opus-int1                        Ogg Opus at an interval of 1, empty blocks and title changes
  opus-slip1, -slip4, -slip5, -slip16
                                   Ogg Opus (pages of about a second) at 16000 whose blocks come that
                                   many bytes late once, 8 s in; titles change every 10 s
  mp3-slip5, mp3-slip16            the same for MP3
  opus-start, vorbis-start, mp3-start
                                   plain audio under a head that gives 16000 for 30 s, then framed
                                   (a server restarted behind a relay); a minute is played
  opus-stop, vorbis-stop           framed at 16000 for 10 s, then plain audio
  vorbis-never, opus-never, mp3-never
                                   a head that gives 16000 over a body never framed

For each engine and station it prints the seconds of sound that reached the output of the seconds
played after the first sound, the state changes after the first "playing", the different titles told, CPU
seconds per minute of audio and the seconds from the quit to the process's exit.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import threading
import time

TITLES = ["--title-seconds", "10"]


def cases(audio, seconds):
    def paced(path, content_type):
        # Sent at the file's own byte rate, whatever its encoder made of the bit rate asked for.
        return (path, max(1, round(os.path.getsize(path) * 8 / seconds / 1000)), content_type)

    mp3 = paced(audio["mp3"], "audio/mpeg")
    opus = paced(audio["opus"], "audio/ogg")
    vorbis = paced(audio["vorbis"], "audio/ogg")
    table = {}
    for interval in (1, 2, 8, 16, 64):
        table["int%d" % interval] = mp3 + (["--metaint", str(interval)] + TITLES, 30)
    table["int1-every"] = mp3 + (["--metaint", "1", "--title-every-block"], 30)
    table["opus-int1"] = opus + (["--metaint", "1"] + TITLES, 30)
    for slip in (1, 4, 5, 16):
        table["opus-slip%d" % slip] = opus + (["--slip", str(slip), "--slip-at", "8"] + TITLES, 30)
    for slip in (5, 16):
        table["mp3-slip%d" % slip] = mp3 + (["--slip", str(slip), "--slip-at", "8"] + TITLES, 30)
    for name, source in (("opus", opus), ("vorbis", vorbis), ("mp3", mp3)):
        table[name + "-start"] = source + (["--framed-from", "30"] + TITLES, 60)
        table[name + "-never"] = source + (["--framed-from", "1e9"], 20)
    for name, source in (("opus", opus), ("vorbis", vorbis)):
        table[name + "-stop"] = source + (["--framed-until", "10"] + TITLES, 30)
    return table


def run_tool(command, quit_allowance):
    """The tool's output lines with the second each was read, and the seconds from its "done"
    line (printed at the quit) to its exit; None when it had to be killed."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               errors="replace", start_new_session=True)
    lines = []

    def read():
        for line in process.stdout:
            lines.append((time.monotonic() - started, line.rstrip("\n")))

    reader = threading.Thread(target=read)
    reader.start()
    done_at = None
    killed = False
    while process.poll() is None:
        if done_at is None:
            done_at = next((at for at, line in list(lines) if "] done" in line), None)
        elif time.monotonic() - started - done_at > quit_allowance:
            killed = True
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            break
        time.sleep(0.005)
    exited = time.monotonic() - started
    reader.join()
    if done_at is None:
        done_at = next((at for at, line in lines if "] done" in line), None)
    return lines, (None if killed or done_at is None else exited - done_at)


def value(lines, name):
    for _, line in lines:
        if line.startswith(name + "="):
            try:
                return float(line.split("=", 1)[1])
            except ValueError:
                return None
    return None


def summary(lines, seconds, quit_seconds):
    states = [line.split(" state ", 1)[1] for _, line in lines if re.match(r"^\[[ 0-9.]+ s\] state ", line)]
    titles = {line.split("] title ", 1)[1] for _, line in lines if re.match(r"^\[[ 0-9.]+ s\] title ", line)}
    changes = len(states) - states.index("playing") - 1 if "playing" in states else None
    first_ms = value(lines, "first_sound_after_play_ms")
    heard = value(lines, "audio_seconds")
    played = seconds - first_ms / 1000.0 if first_ms is not None else None
    return {
        "heard": "%.1f of %.1f" % (heard, played) if heard is not None and played is not None else "none",
        "changes": "-" if changes is None else str(changes),
        "titles": str(len(titles)),
        "cpu": "%.2f" % (value(lines, "cpu_seconds_per_audio_minute") or 0.0),
        "quit": "killed" if quit_seconds is None else "%.2f" % quit_seconds,
    }


def start_server(here, audio, kbps, content_type, extra):
    server = subprocess.Popen([sys.executable, os.path.join(here, "icyserver.py"), "--file", audio, "--once",
                               "--bitrate", str(kbps), "--burst", str(kbps * 1000 // 8 * 2),
                               "--content-type", content_type, "--title", "Bench Artist - Song"] + extra,
                              stdout=subprocess.PIPE, text=True)
    match = re.match(r"^port (\d+)$", server.stdout.readline().strip())
    if not match:
        server.kill()
        sys.exit("the stream server did not start")
    return server, int(match.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="the pellarin-play executable")
    parser.add_argument("--mp3", required=True)
    parser.add_argument("--opus", required=True)
    parser.add_argument("--vorbis", required=True)
    parser.add_argument("--audio-seconds", type=float, default=70.0, help="the length of each file")
    parser.add_argument("--engines", default="cbPlayer,asPlayer,frPlayer")
    parser.add_argument("--stations", default="", help="comma-separated; all when empty")
    parser.add_argument("--quit-allowance", type=float, default=180.0,
                        help="seconds after the quit before the tool is killed")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    table = cases({"mp3": args.mp3, "opus": args.opus, "vorbis": args.vorbis}, args.audio_seconds)
    chosen = args.stations.split(",") if args.stations else list(table)

    print("Load: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("heard: seconds of sound at the output of the seconds played after the first sound")
    print("changes: state changes after the first playing; quit: seconds from the quit to the exit")
    print("%-14s %-9s %-14s %8s %7s %10s %8s" % ("station", "engine", "heard s", "changes", "titles",
                                               "cpu s/min", "quit s"))
    for name in chosen:
        audio, kbps, content_type, extra, seconds = table[name]
        for engine in args.engines.split(","):
            server, port = start_server(here, audio, kbps, content_type, extra)
            try:
                lines, quit_seconds = run_tool([args.tool, "http://127.0.0.1:%d/stream" % port, "--engine", engine,
                                                "--output", "null", "--seconds", str(seconds), "--no-debounce"],
                                               args.quit_allowance)
            finally:
                server.kill()
                server.wait()
            row = summary(lines, seconds, quit_seconds)
            print("%-14s %-9s %-14s %8s %7s %10s %8s" % (name, engine, row["heard"], row["changes"], row["titles"],
                                                       row["cpu"], row["quit"]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
