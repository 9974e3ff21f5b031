#!/usr/bin/env bash
# Favourites benchmark: tens of thousands of favourites on the local backend, measured in the
# favourites mode of tools/pellarin-browse-bench (the favourites service and the favourites
# screen's view model, no window) in three phases, each a process of its own on one store file:
#   sign-in        the account signs in on an empty store: download, merge, store, show;
#   sign-in-again  the stored favourites are shown signed out, then the account signs in again;
#   launch         signed out, the stored favourites are read and shown.
# Figures per phase: the longest main-thread stall (the longest gap of a 5 ms timer, from the
# phase's start until every favourite shows, plus 3 s after), the main thread's processor time, the
# time until every favourite shows, and the process's peak resident memory.
#
#   scripts/bench/favorites.sh [counts, default "10000 20000 50000"]
#
# The program keeps at most 20,000 favourites; with more on the backend (the 50,000 row), the first
# 20,000 are kept and shown. Everything talks to 127.0.0.1 only. Targets: every stall under 250 ms;
# every phase under 200 MiB peak.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
counts="${1:-10000 20000 50000}"
driver="$build_dir/tools/pellarin-browse-bench"

[ -x "$driver" ] && [ -x "$build_dir/tools/pellarin-backend" ] || \
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh"

work="$(mktemp -d)"
source "$root/scripts/bench/lib.sh"
trap 'stop_backend; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen PELLARIN_AUDIO_OUTPUT=null PELLARIN_KEYCHAIN=memory

printf '%-8s %-14s %10s %10s %10s %10s %9s\n' favourites phase stall_ms cpu_ms shown_ms peak_MiB rows
for count in $counts; do
  home="$work/home-$count"
  mkdir -p "$home" "$work/runtime-$count" && chmod 700 "$work/runtime-$count"
  start_backend "$work/backend-$count.log" --catalogue "generated:$count" --user bench:secret \
    --favorites "bench:$count" --no-streams --quiet
  for phase in sign-in sign-in-again launch; do
    out="$work/$count-$phase.txt"
    if ! HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime-$count" \
      PELLARIN_BACKEND_URL="$backend_address" \
      "$driver" --favorites "$phase" --store "$home/store.sqlite" --account bench:secret \
      --count "$count" >"$out" 2>"$work/$count-$phase.err"; then
      echo "$count favourites, $phase did not finish:"
      tail -n 20 "$work/$count-$phase.err"
      cat "$out"
      exit 1
    fi
    figure() { awk -v name="$1" '$1 == name { print $2 }' "$out"; }
    printf '%-8s %-14s %10s %10s %10s %10s %9s\n' "$count" "$phase" "$(figure longest_stall_ms)" \
      "$(figure main_thread_cpu_ms)" "$(figure shown_after_ms)" "$(figure peak_rss_mib)" "$(figure rows_shown)"
  done
  stop_backend
done
