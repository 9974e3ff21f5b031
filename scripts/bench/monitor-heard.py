#!/usr/bin/env python3
"""Runs a pellarin-play command while recording what a PulseAudio sink plays (its monitor source),
and prints the command's output followed by heard_after_play_ms=, the time from the command's
"play requested" line to the first sound on the monitor (n/a when nothing was heard). The server
is the one PULSE_SERVER names.

    scripts/bench/monitor-heard.py SINK COMMAND...

A sink that is being recorded runs all the time: the server never changes its rate then, and it
plays a new stream at once.
"""

import subprocess
import sys
import threading
import time
from array import array

SILENCE = 1e-3  # about -60 dBFS


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sink, command = sys.argv[1], sys.argv[2:]
    recorder = subprocess.Popen(
        ["parec", "--device=%s.monitor" % sink, "--format=float32le", "--rate=44100", "--channels=1",
         "--latency-msec=10", "--raw"], stdout=subprocess.PIPE)
    first_sound = []

    def listen():
        while True:
            data = recorder.stdout.read1(4096)
            if not data:
                return
            samples = array("f", data[: len(data) // 4 * 4])
            if not first_sound and any(abs(sample) > SILENCE for sample in samples):
                first_sound.append(time.monotonic())

    threading.Thread(target=listen, daemon=True).start()
    time.sleep(0.5)  # the recording runs before the play
    player = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    play_requested = None
    for line in player.stdout:
        if play_requested is None and "play requested" in line:
            play_requested = time.monotonic()
        sys.stdout.write(line)
    player.wait()
    recorder.terminate()
    recorder.wait()
    if first_sound and play_requested is not None:
        print("heard_after_play_ms=%.1f" % (1000.0 * (first_sound[0] - play_requested)))
    else:
        print("heard_after_play_ms=n/a")
    sys.exit(player.returncode)


if __name__ == "__main__":
    main()
