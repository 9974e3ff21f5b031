#!/usr/bin/env bash
# Installs what is missing, builds the program, adds it to the desktop's application menu and starts it.
#
#   scripts/run.sh              build, then run
#   scripts/run.sh --no-build   run what is built (the application menu's entry does this)
#
# A build without a backend address (-DPELLARIN_BACKEND_URL=..., empty by default) runs against the
# local backend: this script starts tools/pellarin-backend on a free port of 127.0.0.1, points the
# program at it through PELLARIN_BACKEND_URL, makes the backend's own test station the remembered
# station (so the mini player and the media keys play it), and stops the backend when the program ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"

build=1
if [ "${1:-}" = "--no-build" ]; then
  build=0
  shift
fi
# Only what runs: the program, its modules and the local backend (scripts/test.sh builds the rest).
[ "$build" = 1 ] && "$root/scripts/build.sh" pellarin_run

program="$build_dir/app/pellarin"
if [ ! -x "$program" ]; then
  echo "run.sh: $program is not built" >&2
  exit 1
fi

# The application menu entry, its icon and the status item's icons, for this user.
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data_home/applications" "$data_home/icons/hicolor/scalable/apps" "$data_home/pellarin/icons"
sed "s|^Exec=.*|Exec=\"$root/scripts/run.sh\" --no-build|" "$root/app/pellarin.desktop" \
  > "$data_home/applications/pellarin.desktop"
cp "$root/app/icons/pellarin.svg" "$data_home/icons/hicolor/scalable/apps/pellarin.svg"
cp -r "$root/app/icons/status" "$data_home/pellarin/icons/"

configured_backend="$(sed -n 's/^PELLARIN_BACKEND_URL:STRING=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)"
backend_pid=""
backend_log=""
stop_backend() {
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
  [ -n "$backend_log" ] && rm -f "$backend_log"
  return 0
}
trap stop_backend EXIT

if [ -z "$configured_backend" ] && [ -z "${PELLARIN_BACKEND_URL:-}" ]; then
  backend_tool="$build_dir/tools/pellarin-backend"
  if [ ! -x "$backend_tool" ]; then
    echo "run.sh: $backend_tool is not built" >&2
    exit 1
  fi
  backend_log="$(mktemp)"
  "$backend_tool" --quiet > "$backend_log" 2>&1 &
  backend_pid=$!
  # The tool prints its address on its first line once it listens (its streams take a moment).
  address=""
  for _ in $(seq 1 600); do
    address="$(head -n 1 "$backend_log" | grep -o 'http://127\.0\.0\.1:[0-9]*' || true)"
    [ -n "$address" ] && break
    if ! kill -0 "$backend_pid" 2>/dev/null; then
      echo "run.sh: the local backend did not start:" >&2
      cat "$backend_log" >&2
      exit 1
    fi
    sleep 0.1
  done
  if [ -z "$address" ]; then
    echo "run.sh: the local backend printed no address" >&2
    exit 1
  fi
  export PELLARIN_BACKEND_URL="$address"
  echo "run.sh: local backend at $address"
  python3 "$root/scripts/remember-local-station.py" "$address" || true
fi

# The program runs in the background so that a TERM or Ctrl+C reaches it (it quits cleanly on
# both) and this script still stops the backend afterwards.
"$program" "$@" &
program_pid=$!
trap 'kill -TERM "$program_pid" 2>/dev/null || true' TERM INT
status=0
wait "$program_pid" || status=$?
while kill -0 "$program_pid" 2>/dev/null; do
  status=0
  wait "$program_pid" || status=$?
done
exit "$status"
