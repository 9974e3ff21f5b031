#!/usr/bin/env bash
# Browsing benchmark: the station search on the local backend with its generated catalogue (2,000
# made-up stations with logos). Measures, in the program's own launch (tools/pellarin-browse-bench):
# the time from a keystroke in the search field to the first frame that shows the new search's rows;
# the frame times while the result list is flicked from top to bottom (every page loaded, every logo
# asked for) and back; resident memory with the popover open, after the scroll, and after the tab is
# left.
#
#   scripts/bench/browsing.sh [runs, default 3] [settle seconds, default 3]
#
# The open popover's memory is read on its first tab and again on the search tab before the first
# keystroke: the difference is what showing the screen once costs for good (its compiled views, the
# renderer's shader programs and texture atlas), which the last figures carry too.
#
# Each run has a fresh home (so every logo comes from the backend, not the image cache), a private
# session bus and an X server of its own (Xvfb; offscreen when xvfb-run is missing). Everything talks
# to 127.0.0.1 only.
# Targets: first rows within 100 ms of the keystroke; 99% of frames within 16.7 ms; memory after the
# scroll at most 40 MiB above the open popover's, and back within 10 MiB of it after the tab is left.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
runs="${1:-3}"
settle="${2:-3}"
driver="$build_dir/tools/pellarin-browse-bench"

[ -x "$driver" ] && [ -x "$build_dir/tools/pellarin-backend" ] || \
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" pellarin-browse-bench pellarin_run

work="$(mktemp -d)"
source "$root/scripts/bench/lib.sh"
trap 'stop_backend; rm -rf "$work"' EXIT
choose_display
export PELLARIN_AUDIO_OUTPUT=null PELLARIN_KEYCHAIN=memory

echo "Pellarin browsing, $runs runs, $platform, settle ${settle}s"
for run in $(seq 1 "$runs"); do
  home="$work/home-$run"
  mkdir -p "$home" "$work/runtime-$run" && chmod 700 "$work/runtime-$run"
  start_backend "$work/backend-$run.log" --catalogue generated --no-streams

  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime-$run" PELLARIN_BACKEND_URL="$backend_address" \
    "${display[@]}" dbus-run-session -- "$driver" --settle "$settle" 2>"$work/driver-$run.err" \
    | grep -E '^(info |[a-z0-9_]+ -?[0-9.]+$)' | tee "$work/run-$run.txt" | sed "s/^/run $run: /" || true
  stop_backend
  logos="$(grep -o 'GET /radiologos/[^ ?]*' "$work/backend-$run.log" | sort -u | wc -l)"
  echo "logos_fetched $logos" >>"$work/run-$run.txt"
  echo "run $run: logos_fetched $logos (distinct logos the backend served)"
  if ! grep -q '^rss_after_leaving_mib' "$work/run-$run.txt"; then
    echo "run $run did not finish:"
    tail -n 20 "$work/driver-$run.err"
    exit 1
  fi
done

PYTHONPATH="$root/scripts/bench" python3 - "$work" "$runs" <<'PY'
import sys
from runfigures import medians, read_runs
median = medians(read_runs(sys.argv[1], int(sys.argv[2])))
print("median of the runs:")
for name, value in median.items():
    print(f"  {name:32s} {value:8.1f}")
opened = median["rss_popover_open_mib"]
searching = median["rss_search_shown_mib"]
scrolled = median["rss_after_scroll_mib"] - opened
left = median["rss_after_leaving_mib"] - opened
print(f"  after scroll - open popover      {scrolled:8.1f} MiB ({median['rss_after_scroll_mib'] - searching:.1f} over the search tab before the scroll)")
print(f"  after leaving - open popover     {left:8.1f} MiB ({median['rss_after_leaving_mib'] - searching:.1f} over the search tab before the scroll)")
checks = [
    ("first rows within 100 ms of the keystroke (slowest key)", median["keystroke_first_rows_max_ms"] <= 100),
    ("99% of frames within 16.7 ms", median["frames_within_16_7_ms_percent"] >= 99),
    ("memory after the scroll at most 40 MiB above the open popover's", scrolled <= 40),
    ("memory within 10 MiB of the open popover's after the tab is left", left <= 10),
]
for text, met in checks:
    print(f"  {'met   ' if met else 'MISSED'} {text}")
PY
