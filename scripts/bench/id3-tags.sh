#!/usr/bin/env bash
# Peak memory of pellarin-play's BASS-like and audio-stream engines (null output) on stations that
# open with a huge ID3v2 tag: a tag of zeros without end, and a real 256 MiB tag holding a title
# before the audio, served at loopback speed from 127.0.0.1. The target is under 200 MiB for the
# whole process in both cases.
#
#   scripts/bench/id3-tags.sh [engines, default cbPlayer,asPlayer]
#
# Uses the tool from $PELLARIN_BUILD_DIR (default build/); builds it when missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${PELLARIN_BUILD_DIR:-$root/build}"
engines="${1:-cbPlayer,asPlayer}"
tool="$build_dir/tools/pellarin-play"

if [ ! -x "$tool" ]; then
  PELLARIN_BUILD_DIR="$build_dir" "$root/scripts/build.sh" pellarin-play
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:duration=30:sample_rate=44100" \
  -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 "$work/stream.mp3"

python3 "$root/scripts/bench/id3tags.py" --tool "$tool" --audio "$work/stream.mp3" --engines "$engines"
