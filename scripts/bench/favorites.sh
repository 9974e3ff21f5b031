#!/usr/bin/env bash
# Favourites benchmark: tens of thousands of favourites on the local backend, measured in the
# favourites mode of tools/pellarin-browse-bench: the program's own launch with its popover window
# open on the favourites tab, as the listener runs it. Phases, each a process of its own on one home:
#   sign-in        the account signs in on an empty store: download, merge, store, show;
#   sign-in-again  the stored favourites are shown signed out, then the account signs in again;
#   refresh        as sign-in-again, until the refresh from the catalogue that follows it has ended
#                  (one look-up per favourite);
#   launch         signed out, the stored favourites are read and shown (from the open popover on:
#                  the program's start before it is scripts/bench/startup.sh's);
#   drag           signed in, the last favourite is dragged to the top (every place moves), until the
#                  move is stored (on a copy of the home, so the phases after it find no move waiting);
#   leave          signed in, the same drag, then the favourites screen is left: every place is sent,
#                  until the backend has answered all;
#   limit          signed in, a favourite is unstarred and starred again, each followed by its pass,
#                  then a station that is no favourite is starred (refused at the limit);
#   leave-dropped  on a home of its own, against a backend of its own that drops the connection in
#                  the middle of every upload's answer: the account signs in, the drag, the screen is
#                  left, and the uploads the backend receives in the 30 s after it are counted;
#   leave-500      the same against a backend that answers every upload with HTTP 500.
# Figures per phase: the longest main-thread stall (the longest gap of a 5 ms timer, from the phase's
# start until its end, plus 3 s after), the main thread's processor time, the time until the phase's
# end, and the process's peak resident memory. The limit phase also prints what it saw.
#
#   scripts/bench/favorites.sh [counts, default "10000 20000 50000"] [phases, default all]
#
# The program keeps at most 20,000 favourites; with more on the backend (the 50,000 row), the first
# 20,000 are kept and shown. Everything talks to 127.0.0.1 only. Targets: every stall under 250 ms;
# every phase under 200 MiB peak. The failing backend's uploads have no target; each line also shows
# the program's wait before its next try at the end (none: it was not holding back).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
counts="${1:-10000 20000 50000}"
phases="${2:-sign-in sign-in-again refresh launch drag leave limit leave-dropped leave-500}"
driver="$build_dir/tools/pellarin-browse-bench"

[ -x "$driver" ] && [ -x "$build_dir/tools/pellarin-backend" ] || \
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" pellarin-browse-bench pellarin_run

work="$(mktemp -d)"
source "$root/scripts/bench/lib.sh"
trap 'stop_backend; rm -rf "$work"' EXIT
choose_display
export PELLARIN_AUDIO_OUTPUT=null PELLARIN_KEYCHAIN=memory

echo "Pellarin favourites, $platform"
printf '%-10s %-14s %9s %9s %9s %9s %s\n' favourites phase stall_ms cpu_ms done_ms peak_MiB seen
missed=0
backend_arguments() { # the count, then the failing backend's kind of failure, if any
  echo --catalogue "generated:$1" --user bench:secret --favorites "bench:$1" --no-streams
  [ -z "${2:-}" ] || echo --fail-uploads "$2"
}

# Runs the driver's phase $2 on the home $1 against the running backend, its figures in $out.
run_phase() {
  local run_home="$1" driver_phase="$2"
  HOME="$run_home" XDG_CONFIG_HOME="$run_home/.config" XDG_DATA_HOME="$run_home/.local/share" \
    XDG_CACHE_HOME="$run_home/.cache" XDG_RUNTIME_DIR="$work/runtime-$count" \
    PELLARIN_BACKEND_URL="$backend_address" \
    "${display[@]}" dbus-run-session -- "$driver" --favorites "$driver_phase" --account bench:secret \
    --count "$count" >"$out" 2>"$work/$count-$phase.err"
}

for count in $counts; do
  home="$work/home-$count"
  mkdir -p "$home" "$work/runtime-$count" && chmod 700 "$work/runtime-$count"
  # shellcheck disable=SC2046 # the arguments are words without spaces
  start_backend "$work/backend-$count.log" $(backend_arguments "$count") --quiet
  for phase in $phases; do
    out="$work/$count-$phase.txt"
    finished=true
    case "$phase" in
      drag)
        rm -rf "$home-drag" && cp -a "$home" "$home-drag"
        run_phase "$home-drag" drag || finished=false
        rm -rf "$home-drag"
        ;;
      leave-dropped | leave-500)
        stop_backend
        failing_log="$work/backend-$count-$phase.log"
        # shellcheck disable=SC2046
        start_backend "$failing_log" $(backend_arguments "$count" "${phase#leave-}")
        rm -rf "$home-failing" && mkdir -p "$home-failing"
        run_phase "$home-failing" leave-failing || finished=false
        rm -rf "$home-failing"
        stop_backend
        # shellcheck disable=SC2046
        start_backend "$work/backend-$count.log" $(backend_arguments "$count") --quiet
        ;;
      *)
        run_phase "$home" "$phase" || finished=false
        ;;
    esac
    if [ "$finished" != true ]; then
      echo "$count favourites, $phase did not finish:"
      tail -n 20 "$work/$count-$phase.err"
      cat "$out"
      exit 1
    fi
    figure() { awk -v name="$1" '$1 == name { print $2 }' "$out"; }
    seen="rows $(figure rows_shown)"
    if [ "${phase#leave-}" != "$phase" ]; then
      uploads="$(grep -c '^POST /stations/favorite ' "$failing_log" || true)"
      wait_ms="$(figure retry_wait_ms)"
      seen="$uploads uploads received in 30 s after the leave, next try in $wait_ms ms"
      [ "$wait_ms" = "-1.0" ] && seen="$uploads uploads received in 30 s after the leave, not holding back"
    fi
    if [ "$phase" = limit ]; then
      seen="$seen, after the unstar $(figure listed_after_unstar), star again taken $(figure star_again_taken)"
      seen="$seen, other star refused $(figure other_star_refused), limit said $(figure limit_said)"
    fi
    stall="$(figure longest_stall_ms)"
    peak="$(figure peak_rss_mib)"
    printf '%-10s %-14s %9s %9s %9s %9s %s\n' "$count" "$phase" "$stall" \
      "$(figure main_thread_cpu_ms)" "$(figure done_after_ms)" "$peak" "$seen"
    if awk -v stall="$stall" -v peak="$peak" 'BEGIN { exit !(stall >= 250 || peak >= 200) }'; then
      missed=$((missed + 1))
    fi
  done
  stop_backend
done
if [ "$missed" -eq 0 ]; then
  echo "met    every phase under 250 ms longest stall and under 200 MiB peak"
else
  echo "MISSED $missed phases at or over 250 ms longest stall or 200 MiB peak"
fi
