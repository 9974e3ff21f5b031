#!/usr/bin/env bash
# Scale benchmark of the own stations and of the logos (tools/pellarin-browse-bench):
#   1. the program's own launch with 11,060 own stations, their screen open, and 66 stations added
#      one at a time: resident memory before the additions, right after them and 5 s later, and the
#      time per addition on the own stations tab and on the search tab;
#   2. 6, then 12, logos that trickle one byte every 5 s and, once they fill their host's places,
#      7 healthy logos, once on another host and once on the trickling host: when each healthy one
#      was asked for and showed, and when the trickling ones were ended.
#
#   scripts/bench/scale.sh [own stations, default 11060] [additions, default 66]
#
# Everything talks to 127.0.0.1 only. Targets: memory after the additions within 10 MiB of before;
# an addition on the own stations tab within 10 ms of one on the search tab; every healthy logo
# shown, on another host at once, on the trickling host once the trickling ones ahead of it have
# stalled (2 s for each six of them), long before their 15 s deadline.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
stations="${1:-11060}"
additions="${2:-66}"
driver="$build_dir/tools/pellarin-browse-bench"

[ -x "$driver" ] && [ -x "$build_dir/tools/pellarin-backend" ] || \
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" pellarin-browse-bench pellarin_run

work="$(mktemp -d)"
source "$root/scripts/bench/lib.sh"
trap 'stop_backend; rm -rf "$work"' EXIT
choose_display
export PELLARIN_AUDIO_OUTPUT=null PELLARIN_KEYCHAIN=memory

home="$work/home"
mkdir -p "$home" "$work/runtime" && chmod 700 "$work/runtime"
start_backend "$work/backend.log" --catalogue generated --no-streams --quiet
echo "Own stations: $stations stored, $additions added, $platform"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime" PELLARIN_BACKEND_URL="$backend_address" \
  "${display[@]}" dbus-run-session -- "$driver" --own-stations "$stations" --additions "$additions" --settle 5 \
  2>"$work/own.err" | grep -E '^(info |[a-z0-9_]+ -?[0-9.]+$)' || { tail -n 20 "$work/own.err"; exit 1; }
stop_backend

for trickling in 6 12; do
  for hosts in other same; do
    echo "Logos: $((trickling + 7)), $trickling trickling one byte every 5 s, healthy ones on the $hosts host"
    flag=()
    [ "$hosts" = same ] && flag=(--same-host)
    QT_QPA_PLATFORM=offscreen "$driver" --pictures $((trickling + 7)) --trickling "$trickling" --trickle-ms 5000 \
      "${flag[@]}" 2>"$work/pictures.err" | grep -E '^(info |[a-z0-9_]+ -?[0-9.]+$)' || { tail -n 20 "$work/pictures.err"; exit 1; }
  done
done
