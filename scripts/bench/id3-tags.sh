#!/usr/bin/env bash
# Peak memory and time to end of pellarin-play on each engine (null output) for stations that send
# what no audio frame is made of, served at loopback speed from 127.0.0.1: audio that turns into
# zeros without end, into a 256 MiB tag header and zeros, zeros from the first byte, a real 64 MiB
# tag amid the audio, and stations that open with a tag of zeros without end or a real 256 MiB tag.
# Each is measured when the tool is asked to quit and, where the station cannot play on, when it
# fails by itself. The target is under 200 MiB for the whole process in every case.
#
#   scripts/bench/id3-tags.sh [engines, default cbPlayer,asPlayer,frPlayer] [stations]
#
# Stations: zeros, tag+zeros, zeros-first, tag-mid, lead-endless, lead-real (comma-separated).
# Uses the tool from $PELLARIN_BUILD_DIR (default build/); builds it when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
engines="${1:-cbPlayer,asPlayer,frPlayer}"
stations="${2:-zeros,tag+zeros,zeros-first,tag-mid,lead-endless,lead-real}"
tool="$build_dir/tools/pellarin-play"

if [ ! -x "$tool" ]; then
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" pellarin-play
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:duration=30:sample_rate=44100" \
  -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 "$work/stream.mp3"

python3 "$root/scripts/bench/id3tags.py" --tool "$tool" --audio "$work/stream.mp3" --engines "$engines" \
  --cases "$stations"
