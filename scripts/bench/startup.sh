#!/usr/bin/env bash
# Start-up benchmark: time from launch to the status item registered with the panel's watcher, from
# a click on the item to the popover's first frame, and from choosing each tab to its first frame;
# resident memory and the number of shared libraries mapped idle with the popover closed (before
# the first click, and again after it was used), with it open, and while playing the local
# backend's test station; the time of the session's first play (it loads the engine's module), and
# the longest the main thread is held up during a first play that loads the engine's module and the
# animated artwork's video module at once (asked over the bus without a pause), and during a first
# play on the media-player engine, with GStreamer's registry at a new file (GStreamer builds it
# during the play) and again with the registry it wrote; CPU
# time per minute at rest (popover closed, nothing playing: before the first play, and after a
# stop once the output's rest period and Qt Quick's one look at the pictures the closed popover let
# go, 30 s after it closed, are over); next to a bare Qt Quick application that only shows an empty window of the popover's size
# (the floor of this stack), on the default renderer and on the software one the program uses.
#
#   scripts/bench/startup.sh [runs, default 5] [settle seconds, default 3] [idle seconds, default 20]
#
# Each run has its own private session bus (the driver stands in for the panel's watcher) and an
# X server of its own (Xvfb; offscreen when xvfb-run is missing). Everything talks to 127.0.0.1 only.
# The benchmark's own programs are built into $PELLARIN_BENCH_BUILD_DIR (default <build>/bench-startup).
# Targets: registered within 500 ms; the popover's first frame within 150 ms of the click; each
# tab's within 100 ms; idle memory with the popover closed at most 2.2 times the bare window's on
# the software renderer before first use and 2.5 times after every tab was shown; fewer than 130
# shared libraries mapped at rest; no CPU at rest, before a play and after it; the main thread held
# up for less than 50 ms at a time during each first play.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
runs="${1:-5}"
settle="${2:-3}"
idle="${3:-20}"
bench_build="${PELLARIN_BENCH_BUILD_DIR:-$build_dir/bench-startup}"

PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" pellarin_run
cmake -S "$root/scripts/bench/startup" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$bench_build" >/dev/null

work="$(mktemp -d)"
source "$root/scripts/bench/lib.sh"
trap 'stop_backend; rm -rf "$work"' EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
export PELLARIN_AUDIO_OUTPUT=null PELLARIN_KEYCHAIN=memory
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

start_backend "$work/backend.out" --quiet
export PELLARIN_BACKEND_URL="$backend_address"
python3 "$root/scripts/remember-local-station.py" "$backend_address"
# The same settings, choosing the media-player engine.
export PELLARIN_BENCH_FR_CONFIG_HOME="$work/fr-config"
cp -r "$XDG_CONFIG_HOME" "$PELLARIN_BENCH_FR_CONFIG_HOME"
python3 - "$PELLARIN_BENCH_FR_CONFIG_HOME/pellarin/user-defaults.json" <<'PY'
import json
import sys
with open(sys.argv[1], encoding="utf-8") as file:
    settings = json.load(file)
settings.setdefault("values", {})["type_player"] = {"type": "string", "value": "frPlayer"}
with open(sys.argv[1], "w", encoding="utf-8") as file:
    json.dump(settings, file)
PY

choose_display

echo "Pellarin start-up, $runs runs, $platform, settle ${settle}s"
for run in $(seq 1 "$runs"); do
  "${display[@]}" dbus-run-session -- "$bench_build/startup-driver" "$build_dir/app/pellarin" \
    "$bench_build/bare-quick" "$settle" "$idle" 2>/dev/null | tee "$work/run-$run.txt" | sed "s/^/run $run: /"
done

PYTHONPATH="$root/scripts/bench" python3 - "$work" "$runs" <<'PY'
import sys
from runfigures import medians, read_runs
figures = read_runs(sys.argv[1], int(sys.argv[2]))
median = medians(figures)
print("median (min-max):")
for name, values in figures.items():
    digits = 3 if name.startswith("cpu_") else 1
    print(f"  {name:30s} {median[name]:8.{digits}f}  ({min(values):.{digits}f}-{max(values):.{digits}f})")
bare = median.get("rss_bare_quick_software_mib")
limits = {"rss_idle_closed_mib": 2.2, "rss_closed_after_use_mib": 2.5}
if bare:
    for name in ("rss_idle_closed_mib", "rss_closed_after_use_mib", "rss_idle_open_mib", "rss_playing_mib"):
        if name not in median:
            continue
        ratio = median[name] / bare
        verdict = ""
        if name in limits:
            verdict = " (target <= %.1f) %s" % (limits[name], "met" if ratio <= limits[name] else "MISSED")
        print(f"  {name:30s} {ratio:8.2f} x the bare window on the software renderer{verdict}")
gpu_bare = median.get("rss_bare_quick_mib")
if gpu_bare and "rss_idle_closed_mib" in median:
    print(f"  {'rss_idle_closed_mib':30s} {median['rss_idle_closed_mib'] / gpu_bare:8.2f} x the bare window on the default renderer")
if "libs_idle_closed" in median:
    libs = median["libs_idle_closed"]
    print(f"  {'libs_idle_closed':30s} {libs:8.0f} (target < 130) {'met' if libs < 130 else 'MISSED'}")
for name in ("cpu_idle_closed_s_per_min", "cpu_rest_after_play_s_per_min"):
    if name in median:
        print(f"  {name:30s} {median[name]:8.3f} (target 0.000) {'met' if median[name] < 0.0005 else 'MISSED'}")
for name in ("first_play_main_thread_gap_ms", "fr_first_play_empty_registry_main_thread_gap_ms",
             "fr_first_play_cached_registry_main_thread_gap_ms"):
    if name in median:
        gap = median[name]
        print(f"  {name:30s} {gap:8.1f} (target < 50) {'met' if gap < 50 else 'MISSED'}")
tabs = [name for name in median if name.startswith("tab_") and name.endswith("_first_frame_ms")]
for name in tabs:
    print(f"  {name:30s} {median[name]:8.1f} (target <= 100) {'met' if median[name] <= 100 else 'MISSED'}")
PY
