#!/usr/bin/env bash
# Start-up benchmark: time from launch to the status item registered with the panel's watcher, from
# a click on the item to the popover's first frame, and from choosing each tab to its first frame;
# resident memory idle with the popover closed (before the first click, and again after it was
# used), with it open, and while playing the local backend's test station; CPU time per minute at
# rest (popover closed, nothing playing: before the first play and after a stop); next to a bare
# Qt Quick application that only shows an empty window of the popover's size (the floor of this
# stack).
#
#   scripts/bench/startup.sh [runs, default 5] [settle seconds, default 3] [idle seconds, default 20]
#
# Each run has its own private session bus (the driver stands in for the panel's watcher) and an
# X server of its own (Xvfb; offscreen when xvfb-run is missing). Everything talks to 127.0.0.1 only.
# Targets: registered within 500 ms; idle memory with the popover closed at most the bare
# application's; the popover's first frame within 150 ms of the click; each tab's within 100 ms;
# CPU at rest no more than the bare application's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
runs="${1:-5}"
settle="${2:-3}"
idle="${3:-20}"
bench_build="$build_dir/bench-startup"

[ -x "$build_dir/app/pellarin" ] && [ -x "$build_dir/tools/pellarin-backend" ] || \
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh"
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
for bare_name in ("rss_bare_quick_mib", "rss_bare_quick_software_mib"):
    bare = median.get(bare_name)
    if not bare:
        continue
    label = "x bare" if bare_name == "rss_bare_quick_mib" else "x bare on the software renderer"
    for name in ("rss_idle_closed_mib", "rss_closed_after_use_mib", "rss_idle_open_mib", "rss_playing_mib"):
        if name in median:
            print(f"  {name:26s} {median[name] / bare:8.2f} {label}")
bare_cpu = median.get("cpu_bare_quick_s_per_min")
if bare_cpu is not None:
    for name in ("cpu_idle_closed_s_per_min", "cpu_rest_after_play_s_per_min"):
        if name in median:
            verdict = "met" if median[name] <= bare_cpu else "MISSED"
            print(f"  {name:30s} {median[name]:8.3f} vs bare {bare_cpu:.3f} {verdict}")
print("targets: registered_ms <= 500, popover_first_frame_ms and popover_later_frame_ms <= 150,")
print("         tab_*_first_frame_ms <= 100, rss_idle_closed and rss_closed_after_use <= 1.0 x bare (default),")
print("         cpu at rest <= the bare application's")
PY
