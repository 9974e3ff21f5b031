#!/usr/bin/env bash
# How each engine's starts read on a real sound server: pellarin-play plays the local backend's own
# station (127.0.0.1) through PulseAudio, a private server with a null sink in a temporary folder,
# N times per engine, with and without the play debounce, and the state sequences are counted. A
# start should read "buffering playing" every time.
#
#   scripts/bench/play-states.sh [starts per engine, default 20] [engines, default cbPlayer,asPlayer,frPlayer]
#
# Uses the tools from $PELLARIN_BUILD_DIR (default build/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
starts="${1:-20}"
engines="${2:-cbPlayer,asPlayer,frPlayer}"

folder="$(mktemp -d)"
mkdir -p "$folder/run" "$folder/home"
export HOME="$folder/home" XDG_RUNTIME_DIR="$folder/run" PULSE_RUNTIME_PATH="$folder/run"
export PULSE_SERVER="unix:$folder/pulse.sock"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes --log-level=error \
  -L "module-native-protocol-unix socket=$folder/pulse.sock auth-anonymous=1" \
  -L "module-null-sink sink_name=testsink rate=44100" &
server=$!
"$build_dir/tools/pellarin-backend" --quiet >"$folder/backend.out" 2>/dev/null &
backend=$!
trap 'kill $backend $server 2>/dev/null; wait 2>/dev/null; rm -rf "$folder"' EXIT
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && [ -s "$folder/backend.out" ] && break; sleep 0.1; done
pactl set-default-sink testsink
address="$(head -1 "$folder/backend.out")"

for engine in ${engines//,/ }; do
  for debounce in "" "--no-debounce"; do
    declare -A counts=()
    for _ in $(seq "$starts"); do
      sequence="$(timeout 60 "$build_dir/tools/pellarin-play" "$address/streams/tones.mp3" --engine "$engine" \
        --output pulse --seconds 4 $debounce 2>/dev/null | sed -n 's/.*state \([a-z]*\).*/\1/p' | paste -sd' ' || true)"
      counts["$sequence"]=$(( ${counts["$sequence"]:-0} + 1 ))
    done
    for sequence in "${!counts[@]}"; do
      echo "$engine ${debounce:---debounce}: ${counts[$sequence]}/$starts [$sequence]"
    done
    unset counts
  done
done
