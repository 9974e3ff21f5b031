#!/usr/bin/env bash
# First sound of each engine on talk-radio bit rates: a mono MP3 station at 8, 16, 32 and 64 kbit/s
# (8, 16, 22.05 and 44.1 kHz), ICY-framed every 1000 bytes, served from 127.0.0.1 as the local
# backend serves its stations (three seconds of audio at once, then at the pace of the bit rate),
# played by pellarin-play into the null output. Prints, per bit rate and engine, the time from the
# play to the first sound, the seconds heard of those played and the state changes.
#
#   scripts/bench/low-bitrates.sh [seconds per play, default 12] [engines, default all three] [burst seconds, default 3]
#
# Uses the tool from $PELLARIN_BUILD_DIR (default build/); builds it when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
seconds="${1:-12}"
engines="${2:-cbPlayer,asPlayer,frPlayer}"
burst_seconds="${3:-3}"
tool="$build_dir/tools/pellarin-play"

if [ ! -x "$tool" ]; then
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" pellarin-play
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

printf '%-9s %-9s %12s %14s %s\n' "kbit/s" "engine" "first sound" "heard" "states"
for rate in 8:8000 16:16000 32:22050 64:44100; do
  kbits="${rate%%:*}"
  sample_rate="${rate##*:}"
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:duration=60:sample_rate=$sample_rate" \
    -f lavfi -i "sine=frequency=440:duration=60:sample_rate=$sample_rate" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=mono" -ar "$sample_rate" \
    -c:a libmp3lame -b:a "${kbits}k" -write_xing 0 -id3v2_version 0 "$work/station.mp3"
  byte_rate=$((kbits * 1000 / 8))
  python3 "$root/scripts/bench/icyserver.py" --file "$work/station.mp3" --bitrate "$kbits" --metaint 1000 \
    --burst $((byte_rate * burst_seconds)) --chunk $((byte_rate / 4)) >"$work/server.out" 2>&1 &
  server_pid=$!
  port=""
  for _ in $(seq 1 100); do
    port="$(sed -n 's/^port \([0-9]\+\)$/\1/p' "$work/server.out")"
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "the stream server did not start:"; cat "$work/server.out"; exit 1; }
  sleep 0.5 # the server takes its first client only once it serves
  for engine in ${engines//,/ }; do
    output="$(timeout $((seconds + 60)) "$tool" "http://127.0.0.1:$port/stream" --engine "$engine" --output null \
      --seconds "$seconds" --no-debounce 2>/dev/null || true)"
    first="$(sed -n 's/^first_sound_after_play_ms=//p' <<<"$output")"
    heard="$(sed -n 's/^audio_seconds=//p' <<<"$output")"
    states="$(sed -n 's/.*\] state \([a-z]*\).*/\1/p' <<<"$output" | paste -sd' ')"
    printf '%-9s %-9s %9s ms %7s of %-3s %s\n' "$kbits" "$engine" "${first:-none}" "${heard:--}" "$seconds" \
      "${states:-none}"
  done
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
done
