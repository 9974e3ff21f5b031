#!/usr/bin/env bash
# First sound of each engine on talk-radio bit rates: a mono MP3 station at 8, 16, 32 and 64 kbit/s
# (8, 16, 22.05 and 44.1 kHz), ICY-framed every 1000 bytes, served from 127.0.0.1 as the local
# backend serves its stations (three seconds of audio at once, then at the pace of the bit rate).
# Each engine plays it three times with pellarin-play:
#
#   null     into the null output: the time from the play to the first sound it took, the seconds
#            heard of those played and the state changes;
#   pulse    into a private PulseAudio whose null sink (44.1 kHz) idles, as a desktop's does between
#            stations: when the engine says playing, and the sink's rate after the play (the server
#            switches an idle sink to another rate for a stream its rate does not divide);
#   heard    into such a server while its sink is recorded: when the first sound reached the sink's
#            monitor, and when the engine said playing. A recorded sink runs all the time, so the
#            server neither switches its rate nor waits to play a new stream.
#
# Every PulseAudio play has a server of its own, started for it.
#
#   scripts/bench/low-bitrates.sh [seconds per play, default 8] [engines, default all three] [burst seconds, default 3]
#
# Uses the tool from $PELLARIN_BUILD_DIR (default build/); builds it when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
seconds="${1:-8}"
engines="${2:-cbPlayer,asPlayer,frPlayer}"
burst_seconds="${3:-3}"
tool="$build_dir/tools/pellarin-play"

if [ ! -x "$tool" ]; then
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" pellarin-play
fi

work="$(mktemp -d)"
mkdir -p "$work/pulse/home" "$work/pulse/run"
station_pid=""
sound_server_pid=""
stop_sound_server() {
  if [ -n "$sound_server_pid" ]; then
    kill "$sound_server_pid" 2>/dev/null || true
    wait "$sound_server_pid" 2>/dev/null || true
  fi
  sound_server_pid=""
}
cleanup() {
  stop_sound_server
  if [ -n "$station_pid" ]; then
    kill "$station_pid" 2>/dev/null || true
    wait "$station_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server's own files stay in the work folder; the players only need its socket.
export PULSE_SERVER="unix:$work/pulse/pulse.sock"
start_sound_server() {
  stop_sound_server
  rm -f "$work/pulse/pulse.sock"
  HOME="$work/pulse/home" XDG_RUNTIME_DIR="$work/pulse/run" PULSE_RUNTIME_PATH="$work/pulse/run" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes --log-level=error \
    -L "module-native-protocol-unix socket=$work/pulse/pulse.sock auth-anonymous=1" \
    -L "module-null-sink sink_name=testsink rate=44100" 2>/dev/null &
  sound_server_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl set-default-sink testsink
  sleep 0.5 # idle, as a sink between stations
}

sink_rate() { # "s16le 2ch 44100Hz" -> 44100
  pactl list short sinks | awk -F'\t' '$2 == "testsink" { split($4, spec, " "); sub("Hz", "", spec[3]); print spec[3] }'
}

value() { # the value of pellarin-play's summary line "$1=...", or none
  local found
  found="$(sed -n "s/^$1=//p" <<<"$2")"
  echo "${found:-none}"
}

play() { # output, then pellarin-play's arguments after the address
  timeout $((seconds + 60)) "$tool" "http://127.0.0.1:$port/stream" --output "$1" --seconds "$seconds" \
    --no-debounce "${@:2}" 2>/dev/null || true
}

printf '%-7s %-9s | %-27s | %-22s | %s\n' "" "" "null output" "pulse, idle sink" "pulse, recorded sink"
printf '%-7s %-9s | %11s %-15s | %11s %10s | %11s %11s  %s\n' "kbit/s" "engine" "first sound" "heard" \
  "playing" "sink rate" "first sound" "playing" "null states"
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
  station_pid=$!
  port=""
  for _ in $(seq 1 100); do
    port="$(sed -n 's/^port \([0-9]\+\)$/\1/p' "$work/server.out")"
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "the stream server did not start:"; cat "$work/server.out"; exit 1; }
  sleep 0.5 # the server takes its first client only once it serves
  for engine in ${engines//,/ }; do
    null="$(play null --engine "$engine")"
    start_sound_server
    idle="$(play pulse --engine "$engine")"
    idle_rate="$(sink_rate)"
    start_sound_server
    recorded="$(python3 "$root/scripts/bench/monitor-heard.py" testsink timeout $((seconds + 60)) "$tool" \
      "http://127.0.0.1:$port/stream" --engine "$engine" --output pulse --seconds "$seconds" --no-debounce \
      2>/dev/null || true)"
    stop_sound_server
    states="$(sed -n 's/.*\] state \([a-z]*\).*/\1/p' <<<"$null" | paste -sd' ')"
    printf '%-7s %-9s | %8s ms %6s of %-5s | %8s ms %7s Hz | %8s ms %8s ms  %s\n' "$kbits" "$engine" \
      "$(value first_sound_after_play_ms "$null")" "$(value audio_seconds "$null")" "$seconds" \
      "$(value playing_after_play_ms "$idle")" "$idle_rate" \
      "$(value heard_after_play_ms "$recorded")" "$(value playing_after_play_ms "$recorded")" "${states:-none}"
  done
  kill "$station_pid" 2>/dev/null || true
  wait "$station_pid" 2>/dev/null || true
  station_pid=""
done
