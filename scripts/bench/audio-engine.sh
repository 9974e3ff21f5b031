#!/usr/bin/env bash
# Compares our three engines (pellarin-play with cbPlayer, asPlayer, frPlayer; null output, the
# equaliser on where there is one) with `ffmpeg -re` and GStreamer's playbin on one local
# Icecast-like MP3 stream: CPU seconds per minute of audio, time to first sound and peak memory of
# each process; then each engine's first play of a session, linked and through its module (as the
# program plays, tools/pellarin-first-play). Everything talks to 127.0.0.1 only.
#
#   scripts/bench/audio-engine.sh [seconds per player, default 60] [engines, default all three]
#
# Uses the tool from $PELLARIN_BUILD_DIR (default build/); builds it when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
seconds="${1:-60}"
engines="${2:-cbPlayer,asPlayer,frPlayer}"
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

# 60 s of music-like sound (pink noise under a tone), 128 kbit/s, no tags or header frames so the
# loop joins cleanly.
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:duration=60:sample_rate=44100" \
  -f lavfi -i "sine=frequency=440:duration=60:sample_rate=44100" \
  -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
  -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 "$work/stream.mp3"

python3 "$root/scripts/bench/icyserver.py" --file "$work/stream.mp3" --bitrate 128 >"$work/server.out" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^port \([0-9]\+\)$/\1/p' "$work/server.out")"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the stream server did not start:" >&2
  cat "$work/server.out" >&2
  exit 1
fi

echo "stream: http://127.0.0.1:$port/stream, $seconds s per player"
python3 "$root/scripts/bench/measure.py" --url "http://127.0.0.1:$port/stream" --tool "$tool" --seconds "$seconds" \
  --engines "$engines"
